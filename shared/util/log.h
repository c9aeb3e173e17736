// Process-wide log file shared by zyntradesk and tokenmill.
//
// Lines are "[seconds] " + message. Targets that define ZYNTRA_LOG_SOURCE_POSITION
// (the desktop program) also get "[file:line][function] " before the message; the
// runner does not. The choice is made in the caller's translation unit because the
// macros below expand there.
#pragma once

#include <cstdio>
#include <string>

enum class LogChoice { Auto = 0, No = 1, Yes = 2 };

std::string log_compose_file_name(LogChoice multi, const std::string &base, const std::string &extension);
std::string log_instance_id();

FILE *log_handler(bool change = false, LogChoice append = LogChoice::Auto, LogChoice disable = LogChoice::Auto,
                  const std::string &file_name = "llama.log", FILE *stream = nullptr);
FILE *log_set_file(const std::string &file_name);
FILE *log_target();
// Echo of log_write_echo lines to standard error; on by default. A console front end
// that prints its own progress turns it off unless asked to be verbose.
void log_set_echo(bool enabled);

// file == nullptr selects the runner's form (no source position).
void log_write_impl(bool echo, const char *file, long line, const char *function, const char *terminator,
                    const char *format, ...) __attribute__((format(printf, 6, 7)));
void log_dump_cmdline_impl(int argc, char **argv, const char *file = nullptr, long line = 0,
                           const char *function = nullptr);

#ifdef ZYNTRA_LOG_SOURCE_POSITION
#define ZYNTRA_LOG_POS __FILE__, __LINE__, __func__
#else
#define ZYNTRA_LOG_POS nullptr, 0L, nullptr
#endif

// The message brings its own line end: log_write("n=%d\n", n).
#define log_write(...) log_write_impl(false, ZYNTRA_LOG_POS, "", __VA_ARGS__)
#define log_write_echo(...) log_write_impl(true, ZYNTRA_LOG_POS, "", __VA_ARGS__)
// The facility appends "\n" as the terminator field.
#define log_writeln(...) log_write_impl(false, ZYNTRA_LOG_POS, "\n", __VA_ARGS__)
#define log_write_echoln(...) log_write_impl(true, ZYNTRA_LOG_POS, "\n", __VA_ARGS__)
#define log_dump_cmdline(argc, argv) log_dump_cmdline_impl((argc), (argv), ZYNTRA_LOG_POS)
