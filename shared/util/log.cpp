/*
 * Keeps one log target for the process and writes formatted lines to it, with an optional copy on
 * standard error. Each write asks log_handler for the target, which opens it on first use and
 * afterwards returns the same stream until a call with change set selects another. The message is
 * formatted once, then decorated with the time and, if given, the source position, and flushed.
 */
#include "util/log.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char *const kDefaultFileName = "llama.log";

struct LogState {
    bool disabled;
    std::string file_name;
    FILE *stream;
    bool initialised = false;
    bool append = false;
    FILE *open_stream = nullptr;

    // An empty name without a stream means logging starts switched off.
    LogState(const std::string &name, FILE *s) : disabled(name.empty() && s == nullptr), file_name(name), stream(s) {}
};

bool g_multi_instance = false;

// The process's one log target, as stderr is one: made from the first caller's arguments,
// once, whatever thread calls first. Both are constant-initialised, so a caller during
// another file's static initialisation finds them ready.
std::once_flag g_state_once;
std::optional<LogState> g_state;
std::once_flag g_instance_once;
std::optional<std::string> g_instance_id;

bool is_std_stream(FILE *f) { return f == stdout || f == stderr; }

// Formats printf arguments once so the target line and the echo copy say the same.
std::string format_message(const char *format, va_list args)
{
    // vsnprintf uses up the list it is given, so the first try works on a copy and args stays
    // fresh for a second pass.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    // A length of 511 still fits with its zero; 512 goes to the heap buffer, which is sized to the
    // exact length plus one.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

void write_decorated(FILE *target, const char *file, long line, const char *function, const std::string &message,
                     const char *terminator)
{
    const auto seconds = static_cast<unsigned long long>(time(nullptr));
    if (file)
        fprintf(target, "[%llu] [%24s:%5ld][%24s] %s%s%s", seconds, file, line, function ? function : "", "",
                message.c_str(), terminator);
    else
        fprintf(target, "[%llu] %s%s%s%s", seconds, "", "", message.c_str(), terminator);
    // Flushed line by line, so that a later crash does not lose what was already logged.
    fflush(target);
}

}  // namespace

std::string log_instance_id()
{
    // The thread id of whichever caller comes first, then the same for the whole process.
    std::call_once(g_instance_once, [] { g_instance_id = std::to_string(static_cast<long>(syscall(SYS_gettid))); });
    return *g_instance_id;
}

std::string log_compose_file_name(LogChoice multi, const std::string &base, const std::string &extension)
{
    // Auto keeps the earlier choice. With it on and an id of 42, base "run" and extension "log"
    // give "run.42.log".
    if (multi != LogChoice::Auto)
        g_multi_instance = multi == LogChoice::Yes;
    std::string name = base;
    if (g_multi_instance)
        name += "." + log_instance_id();
    return name + "." + extension;
}

FILE *log_handler(bool change, LogChoice append, LogChoice disable, const std::string &file_name, FILE *stream)
{
    std::call_once(g_state_once, [&] { g_state.emplace(file_name, stream); });
    LogState &s = *g_state;

    if (change) {
        if (append != LogChoice::Auto) {
            // Only stores the mode for the next fopen and returns at once, ignoring the other
            // arguments; the result is null if nothing is open yet.
            s.append = append == LogChoice::Yes;
            return s.open_stream;
        }
        if (disable == LogChoice::Yes) {
            s.disabled = true;
        } else if (disable == LogChoice::No) {
            // Lifts the switch without marking the target for reopening, so a stream opened
            // earlier is used again.
            s.disabled = false;
        } else if (file_name != s.file_name || stream != s.stream) {
            s.initialised = false;
        }
    }

    if (s.disabled)
        return nullptr;
    // Plain calls end here, and their default file name is ignored: after log_set_file("a.log"),
    // log_target() still returns the stream of a.log.
    if (s.initialised)
        return s.open_stream ? s.open_stream : stderr;

    if (stream) {
        // The standard streams are not closed, because the rest of the process goes on using them.
        if (s.open_stream && !is_std_stream(s.open_stream))
            fclose(s.open_stream);
        s.file_name = kDefaultFileName;
        s.stream = stream;
        s.open_stream = stream;
    } else {
        if (file_name != s.file_name && s.open_stream && !is_std_stream(s.open_stream)) {
            fclose(s.open_stream);
            s.open_stream = nullptr;
        }
        FILE *f = fopen(file_name.c_str(), s.append ? "a" : "w");
        if (f) {
            s.open_stream = f;
            // Remember what is open, so selecting the same name again never truncates it.
            s.file_name = file_name;
        } else {
            // Saved first, since later library calls may overwrite errno.
            const int err = errno;
            s.open_stream = stderr;
            fprintf(stderr, "Failed to open logfile '%s' with error '%s'\n", file_name.c_str(), strerror(err));
            fflush(stderr);
        }
    }
    // Set after a failed open as well, so lines go to standard error without trying the file again
    // for each one.
    s.initialised = true;
    return s.open_stream ? s.open_stream : stderr;
}

FILE *log_set_file(const std::string &file_name)
{
    // With both choices at Auto, log_handler compares the name with the current one; this does not
    // switch disabled logging back on, and the result is then null.
    return log_handler(true, LogChoice::Auto, LogChoice::Auto, file_name, nullptr);
}

FILE *log_target() { return log_handler(); }

namespace {
std::atomic<bool> g_echo{true};
}

void log_set_echo(bool enabled) { g_echo.store(enabled); }

void log_write_impl(bool echo, const char *file, long line, const char *function, const char *terminator,
                    const char *format, ...)
{
    FILE *target = log_target();
    if (!target)
        return;
    va_list args;
    va_start(args, format);
    const std::string message = format_message(format, args);
    va_end(args);
    write_decorated(target, file, line, function, message, terminator);
    // Skipped when the target is itself a standard stream, which would show the line twice on a
    // console.
    if (echo && g_echo.load() && !is_std_stream(target)) {
        fprintf(stderr, "%s%s%s%s%s", "", "", "", message.c_str(), terminator);
        fflush(stderr);
    }
}

void log_dump_cmdline_impl(int argc, char **argv, const char *file, long line, const char *function)
{
    std::string joined;
    for (int i = 0; i < argc; ++i) {
        const char *arg = argv[i] ? argv[i] : "";
        // Arguments with a space are quoted to keep their bounds visible: run, "a b" is logged as
        // Cmd: run "a b".
        if (strchr(arg, ' '))
            joined += std::string(" \"") + arg + "\"";
        else
            joined += std::string(" ") + arg;
    }
    // The text is passed through %s, so a percent sign in an argument is not read as a conversion.
    log_write_impl(false, file, line, function ? "log_dump_cmdline_impl" : nullptr, "\n", "Cmd:%s", joined.c_str());
}
