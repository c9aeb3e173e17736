/*
 * Builds each log record as a JSON object and writes it to standard error as one line. The text is
 * finished before the lock is taken, so threads wait for each other only during the output itself.
 */
#include "jsonlog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace jsonlog {

namespace {
std::mutex g_mutex;

std::string utcNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    // The part below a second: 1700000000123 ms since the epoch leaves 123, printed as ".123".
    const long ms =
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return text;
}
}  // namespace

void write(const char *level, const std::string &event, Fields fields)
{
    nlohmann::json line = {{"time", utcNow()}, {"level", level}, {"event", event}};
    // A field named time, level or event would replace the value set above.
    for (const auto &f : fields)
        line[f.first] = f.second;
    // Replace, never throw, on text that is not UTF-8 (a client's device name, say).
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // Held over write and flush, so lines from two threads never mix.
    std::lock_guard<std::mutex> lock(g_mutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace jsonlog
