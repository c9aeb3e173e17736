// The runner's form of the log facility (no source position).
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "logtestutil.h"
#include "util/log.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(Log, RunnerLineFormAndEcho)
{
    const std::string path = make_temp_dir() + "/llama.log";
    log_set_file(path);
    // Capturing starts after the file is set, so the comparison below sees just what the three
    // writes send to stderr.
    CaptureStderr();
    log_write_echo("questions: %d/%d\n", 1, 2);
    log_write("only in the file %s", "x");
    log_writeln("terminated");
    // The echo carries the bare text; the bracketed number goes to the file alone.
    EXPECT_EQ(GetCapturedStderr(), "questions: 1/2\n");
    const std::string text = read_file(path);
    // The second write has no line end, so the third record's prefix follows "x" on the same line,
    // while log_writeln supplies its own "\n". The match covers the whole file, so an extra record
    // would fail it too.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\d+\] questions: 1/2\n\[\d+\] only in the file x\[\d+\] terminated\n)")))
        << text;
}

TEST(Log, MissingDirectoryFallsBackToStderrOnce)
{
    const std::string path = make_temp_dir() + "/no/such/dir/x.log";
    CaptureStderr();
    log_set_file(path);
    log_write("first\n");
    log_set_file(path);  // counts as initialised: no second attempt
    log_write("second\n");
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err.find("Failed to open logfile '" + path + "' with error 'No such file or directory'\n"), 0u) << err;
    // The first report sits at offset 0, so a search from offset 1 finds only a repeated one.
    EXPECT_EQ(err.find("Failed to open", 1), std::string::npos) << err;
    EXPECT_TRUE(std::regex_search(err, std::regex(R"(\[\d+\] first\n\[\d+\] second\n)"))) << err;
    // After the failed open, stderr itself is the target, which is why both lines turn up in the
    // capture.
    EXPECT_EQ(log_target(), stderr);
}

TEST(Log, SameNameIsNotReopened)
{
    const std::string path = make_temp_dir() + "/a.log";
    FILE *first = log_set_file(path);
    log_write("kept\n");
    FILE *again = log_set_file(path);
    // Equal pointers alone would not prove much, since a closed and reopened stream can get the
    // same address. That "kept" is still in the file shows it was not truncated.
    EXPECT_EQ(first, again);
    log_write("more\n");
    const std::string text = read_file(path);
    EXPECT_NE(text.find("kept"), std::string::npos);
    EXPECT_NE(text.find("more"), std::string::npos);
}

TEST(Log, SwitchingBackToAnEarlierNameDoesNotTruncateTheCurrentFile)
{
    const std::string dir = make_temp_dir();
    log_set_file(dir + "/a.log");
    log_set_file(dir + "/b.log");
    log_write("in b\n");
    // The name has to be compared with the latest one, b.log, and not with the first ever set.
    // Otherwise this call would reopen b.log and lose "in b".
    log_set_file(dir + "/b.log");
    log_write("still b\n");
    const std::string text = read_file(dir + "/b.log");
    EXPECT_NE(text.find("in b"), std::string::npos) << text;
    EXPECT_NE(text.find("still b"), std::string::npos) << text;
}

TEST(Log, DisableAndEnable)
{
    const std::string path = make_temp_dir() + "/d.log";
    FILE *stream = log_set_file(path);
    log_handler(true, LogChoice::Auto, LogChoice::Yes);
    EXPECT_EQ(log_target(), nullptr);
    CaptureStderr();
    log_write_echo("hidden\n");
    // Disabling silences the stderr echo as well as the file.
    EXPECT_EQ(GetCapturedStderr(), "");
    log_handler(true, LogChoice::Auto, LogChoice::No);
    // Enabling again hands back the same stream, so the file stays open while logging is off.
    EXPECT_EQ(log_target(), stream);
    log_write("visible\n");
    const std::string text = read_file(path);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_NE(text.find("visible"), std::string::npos);
}

TEST(Log, AppendAffectsOnlyLaterOpens)
{
    const std::string dir = make_temp_dir();
    {
        // The unnamed stream is destroyed at the end of the statement, which puts the old text on
        // disk before the log opens the file.
        std::ofstream(dir + "/old.log") << "previous run\n";
    }
    FILE *first = log_set_file(dir + "/first.log");
    EXPECT_EQ(log_handler(true, LogChoice::Yes), first);  // returns the open stream unchanged
    // This open is the first one after the append choice, so the old text must remain at offset 0
    // with the new line behind it.
    log_set_file(dir + "/old.log");
    log_write("appended\n");
    const std::string text = read_file(dir + "/old.log");
    EXPECT_EQ(text.find("previous run\n"), 0u) << text;
    EXPECT_NE(text.find("appended"), std::string::npos) << text;
}

TEST(Log, CommandLineQuoting)
{
    const std::string path = make_temp_dir() + "/c.log";
    log_set_file(path);
    // argv needs writable char pointers, which string literals cannot give, hence the arrays. Of
    // the three arguments only "a b" contains a space, and only it is quoted.
    char prog[] = "/opt/zyntra/tokenmill";
    char ab[] = "a b";
    char c[] = "c";
    char *argv[] = {prog, ab, c};
    log_dump_cmdline(3, argv);
    EXPECT_TRUE(std::regex_match(read_file(path), std::regex(R"(\[\d+\] Cmd: /opt/zyntra/tokenmill "a b" c\n)")))
        << read_file(path);
}

TEST(Log, InstanceIdIsStableAcrossThreads)
{
    const std::string name = log_compose_file_name(LogChoice::Yes, "llama", "log");
    std::set<std::string> seen;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element without a lock and no
    // reallocation moves them. The joins come before the names are read.
    std::vector<std::string> names(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&names, i] { names[i] = log_compose_file_name(LogChoice::Auto, "llama", "log"); });
    for (auto &t : threads)
        t.join();
    for (const auto &n : names)
        EXPECT_EQ(n, name);
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(llama\.\d+\.log)"))) << name;
    // With No, the number is left out together with its dot.
    EXPECT_EQ(log_compose_file_name(LogChoice::No, "llama", "log"), "llama.log");
}
