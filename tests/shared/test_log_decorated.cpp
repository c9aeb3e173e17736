// The desktop program's form of the log facility: source path, line and function.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "logtestutil.h"
#include "util/log.h"

TEST(LogDecorated, StartLinesOfTheDesktopProgram)
{
    const std::string path = make_temp_dir() + "/zyntradesk.log";
    log_set_file(path);
    log_write_echo("Log start\n");
    // Must stay directly below the log_write_echo call: `__LINE__ - 1` is that call's line.
    const long line = __LINE__ - 1;
    char prog[] = "/opt/my app/zyntradesk";
    char *argv[] = {prog};
    log_dump_cmdline(1, argv);

    const std::string text = read_file(path);
    char expected_start[256];
    // "%24s" pads short names but does not cut long ones, so the pattern holds for whatever path
    // __FILE__ gives. The function is "TestBody" because gtest puts the test's code in a method of
    // that name.
    snprintf(expected_start, sizeof expected_start, "[%24s:%5ld][%24s] Log start\n", __FILE__, line, "TestBody");
    EXPECT_NE(text.find(expected_start), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\]\[   log_dump_cmdline_impl\] Cmd: "/opt/my app/zyntradesk"\n$)")))
        << text;
}

TEST(LogDecorated, ShortPathsAreRightAligned)
{
    const std::string path = make_temp_dir() + "/z.log";
    log_set_file(path);
    log_write_impl(false, "a.cpp", 7, "f", "", "m\n");
    // Fields are filled from the left: 19 spaces + "a.cpp" = 24, 4 spaces + "7" = 5, 23 spaces +
    // "f" = 24.
    EXPECT_TRUE(std::regex_match(read_file(path), std::regex(R"(\[\d+\] \[ {19}a\.cpp: {4}7\]\[ {23}f\] m\n)")))
        << read_file(path);
}
