// The copy-data channel: how a runner hands its result record to a desktop window.
//
// A desktop window owns a numeric handle and listens on a Unix stream socket
// "<endpoint_dir>/<HANDLE>.sock" (HANDLE = 8 upper-case hex digits). Beside it,
// "<HANDLE>.window" publishes "pid=<n>\ntitle=<t>\nclass=<c>\n" so a runner that
// was not given the handle can find the window of a process.
//
// One message on the wire (little-endian): u32 message id (74), u64 first parameter,
// u64 data tag, u32 length, then `length` bytes. The receiver answers with exactly
// one byte after its handler has returned; the sender blocks until then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace copydata {

constexpr uint32_t kMessageId = 74;
constexpr size_t kHeaderSize = 24;
// Nothing legitimate is larger; a receiver drops a peer that announces more.
constexpr uint32_t kMaxLength = 1u << 20;
constexpr int kDefaultTimeoutMs = 5000;

struct Header {
    uint32_t message = kMessageId;
    uint64_t wparam = 0;
    uint64_t data_tag = 0;
    uint32_t length = 0;
};

void encode_header(const Header &h, unsigned char out[kHeaderSize]);
Header decode_header(const unsigned char in[kHeaderSize]);

// The private per-user directory: $XDG_RUNTIME_DIR/zyntradesk when that is set, else
// zyntradesk in the user's own cache directory ($XDG_CACHE_HOME, else ~/.cache), where no other
// user can create it first. Created with mode 0700 when missing; empty when it cannot be made
// private to this user (wrong owner, group or other access, a symlink, a cache directory that
// others may write to, or a path too long for a socket).
std::string endpoint_dir();
// Why endpoint_dir() is empty, as a sentence for a message; empty when it is not.
std::string endpoint_dir_problem();
std::string handle_text(uint32_t handle);  // "%08X"
std::string endpoint_path(uint32_t handle);
std::string window_info_path(uint32_t handle);

struct WindowInfo {
    uint32_t handle = 0;
    long pid = 0;
    std::string title;
    std::string window_class;
};

// Written atomically (temporary file + rename) so a reader never sees half a file.
bool publish_window_info(const WindowInfo &info);
void remove_window_info(uint32_t handle);
// Every published window, in ascending handle order.
std::vector<WindowInfo> list_windows();
// The first window of `pid` with that title and class, if any.
std::optional<uint32_t> find_window(long pid, const std::string &title, const std::string &window_class);
// An owner's claim on a handle's endpoint, held for as long as it listens there; the system
// drops it when the owner dies, however it ends. -1 when another owner holds it.
int claim_endpoint(uint32_t handle);
void release_endpoint(uint32_t handle, int claim);
// True when something accepts connections at the handle's endpoint (a full queue counts).
bool endpoint_answers(uint32_t handle);
// True when the endpoint answers or its owner's claim is held (the IsWindow of this layer).
// A socket file left by an owner that died is not a window.
bool is_window(uint32_t handle);

// Sends one message and waits for the one-byte reply, at most timeout_ms in total; a full
// connection queue is retried within that time. False when nothing listens, the peer is gone,
// or the wait timed out.
bool send(uint32_t handle, uint64_t wparam, uint64_t data_tag, const void *data, uint32_t length,
          int timeout_ms = kDefaultTimeoutMs);

}  // namespace copydata
