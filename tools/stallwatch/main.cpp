// zyntra-stallwatch WINDOW [--interval-ms N]
//
// Pings an X11 window with _NET_WM_PING, one ping in flight at a time, and prints one line
// per answer: "<send time> <round trip>" in milliseconds (send time on CLOCK_MONOTONIC).
// A toolkit answers the ping on its GUI thread, so a round trip is as long as that thread
// was busy. Runs until killed or the display goes; exit status 2 for a bad argument or
// display.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <poll.h>
#include <xcb/xcb.h>

namespace {

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WINDOW [--interval-ms N]\n", argv[0]);
        return 2;
    }
    const xcb_window_t window = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    int intervalMs = 1;
    for (int i = 2; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--interval-ms")
            intervalMs = std::atoi(argv[i + 1]);

    int screenNo = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNo);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "main: error: cannot open the display\n");
        return 2;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNo; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    // Qt sends the answer to the root window with the structure-notify mask.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");

    const int fd = xcb_get_file_descriptor(c);
    for (uint32_t serial = 1;; ++serial) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = protocols;
        ev.data.data32[0] = ping;
        ev.data.data32[1] = serial;
        ev.data.data32[2] = window;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
        xcb_flush(c);
        const double sent = nowMs();
        bool answered = false;
        while (!answered) {
            xcb_generic_event_t *e = xcb_poll_for_event(c);
            if (!e) {
                if (xcb_connection_has_error(c))
                    return 0;
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 1000) < 0 && errno != EINTR)
                    return 0;
                continue;
            }
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(e);
                answered = m->window == root && m->data.data32[0] == ping && m->data.data32[1] == serial;
            }
            std::free(e);
        }
        std::printf("%.3f %.3f\n", sent, nowMs() - sent);
        std::fflush(stdout);
        if (intervalMs > 0) {
            const timespec pause{0, long(intervalMs) * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
}
