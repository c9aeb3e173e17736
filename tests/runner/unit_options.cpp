/*
 * Checks how the runner's own options are split from the arguments meant for llama.cpp, which
 * values they leave in the run state, and which ones end the run. The tests go through one helper
 * that builds an argument vector behind a program name, runs the walk and hands back its result,
 * the state and whatever it printed to stdout. Refused values are rows of a table, the number
 * parsers are checked directly at the ends of their ranges, and the question list is read from a
 * real temporary file.
 */
#include <gtest/gtest.h>

#include <vector>

#include "options.h"
#include "questions.h"
#include "testutil.h"

namespace {

struct Parsed {
    OptionParse result;
    // Borrowed from parse(), which owns the object: a Parsed kept across a second call would point
    // at a destroyed state, so the tests overwrite p each time.
    RunState *state;
    std::string out;
};

// Runs the option walk on a fresh state; the state lives until the next call.
Parsed parse(std::vector<std::string> args) {
    static std::unique_ptr<RunState> state;
    state = std::make_unique<RunState>();
    // The program name has to go in before any pointer is taken, because inserting moves the
    // strings. It is not part of the consumed count: six arguments in the first test give 6.
    args.insert(args.begin(), "tokenmill");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    const OptionParse r = parse_runner_options(static_cast<int>(argv.size()), argv.data(), *state);
    return {r, state.get(), testing::internal::GetCapturedStdout()};
}

TEST(RunnerOptions, DesktopArgumentsAllConsumed) {
    const Parsed p = parse({"-w", "0001A2B4", "-qi", "12", "-mi", "1"});
    ASSERT_TRUE(p.result.ok);
    EXPECT_EQ(p.result.consumed, 6);
    EXPECT_EQ(p.state->options.window, 0x0001A2B4u);
    EXPECT_EQ(p.state->options.question_id, 12);
    EXPECT_EQ(p.state->options.model_id, 1);
    EXPECT_TRUE(p.state->question_mode);
}

TEST(RunnerOptions, RecognitionAndCutOff) {
    Parsed p = parse({"--question_id", "3"});
    ASSERT_TRUE(p.result.ok);
    EXPECT_EQ(p.state->options.question_id, 3);

    p = parse({"-question_id", "3"});  // one dash: llama.cpp's business
    ASSERT_TRUE(p.result.ok);
    EXPECT_EQ(p.result.consumed, 0);
    EXPECT_EQ(p.state->options.question_id, 0);

    // A repeated option keeps its last value, yet both pairs count as consumed: five pairs make
    // 10. The token is read as hexadecimal, ff being 255, the pid as decimal.
    p = parse({"-qi", "5", "-qi", "9", "--token", "ff", "--pid", "42", "-ef", "x.json"});
    ASSERT_TRUE(p.result.ok);
    EXPECT_EQ(p.state->options.question_id, 9);
    EXPECT_EQ(p.state->options.token, 0xFFu);
    EXPECT_EQ(p.state->options.pid, 42u);
    EXPECT_EQ(p.state->options.export_file, "x.json");
    EXPECT_EQ(p.result.consumed, 10);

    p = parse({"-c", "4096", "-qi", "5"});
    EXPECT_EQ(p.result.consumed, 2);  // the parser sees program, -c, 4096

    p = parse({"-qf", "q.dat"});
    EXPECT_TRUE(p.state->question_mode);
    EXPECT_EQ(p.state->options.question_file, "q.dat");

    // An id of 0 equals the untouched default, so question mode cannot be told from the id alone.
    p = parse({"-qi", "0"});
    EXPECT_TRUE(p.state->question_mode);
    EXPECT_TRUE(p.state->question_list.empty());
}

// One refused command line and the exact stdout it must leave; an empty text means that nothing
// may be printed there.
struct BadValue {
    const char *name;
    std::vector<std::string> args;
    const char *stdout_text;
};

class RunnerOptionsRejected : public ::testing::TestWithParam<BadValue> {};

TEST_P(RunnerOptionsRejected, EndsTheRun) {
    // Stderr is captured only to keep it out of the test log; its text is dropped unchecked.
    testing::internal::CaptureStderr();
    const Parsed p = parse(GetParam().args);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(p.result.ok);
    EXPECT_EQ(p.out, GetParam().stdout_text);
}

// A missing value is reported under the dashed spelling, so --model_id comes back as --model-id.
// The overflow row is one above the largest 32-bit signed number, and the window row has nine hex
// digits, one more than 32 bits hold.
INSTANTIATE_TEST_SUITE_P(
    Table, RunnerOptionsRejected,
    ::testing::Values(BadValue{"missing_value", {"-mi", "1", "-qi"}, "error: invalid argument: -qi"},
                      BadValue{"missing_value_long", {"--model_id"}, "error: invalid argument: --model-id"},
                      BadValue{"qi_not_decimal", {"-qi", "12x"}, ""}, BadValue{"qi_hex", {"-qi", "0x10"}, ""},
                      BadValue{"qi_overflow", {"-qi", "2147483648"}, ""}, BadValue{"qi_empty", {"-qi", ""}, ""},
                      BadValue{"mi_blank", {"-mi", " 1"}, ""}, BadValue{"pid_negative", {"-p", "-1"}, ""},
                      BadValue{"pid_hex", {"-p", "1f"}, ""}, BadValue{"window_too_long", {"-w", "100000000"}, ""},
                      BadValue{"window_not_hex", {"-w", "0001A2G4"}, ""},
                      BadValue{"token_signed", {"-t", "-5"}, ""},
                      BadValue{"csv_missing", {"--csv-question-file", "/nonexistent/q.txt"},
                               "error: invalid argument: --csv-question-file"},
                      BadValue{"csv_directory", {"--csv-question-file", "/"},
                               "error: invalid argument: --csv-question-file"},
                      BadValue{"workload_unknown", {"--workload", "short"}, ""},
                      BadValue{"workload_steps_zero", {"--workload", "concurrent", "--workload-steps", "0"}, ""},
                      BadValue{"workload_steps_empty", {"--workload", "concurrent", "--workload-steps", ""}, ""}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(RunnerOptions, NumberLimits) {
    // A refused number falls back to 0, which differs from each expected value, so a failed parse
    // shows as a mismatch.
    EXPECT_EQ(parse_u32("FFFFFFFF", 16).value_or(0), 0xFFFFFFFFu);
    EXPECT_EQ(parse_u32("0x1A", 16).value_or(0), 0x1Au);
    EXPECT_EQ(parse_u32("4294967295", 10).value_or(0), 4294967295u);
    EXPECT_FALSE(parse_u32("4294967296", 10));
    EXPECT_EQ(parse_i32("-2147483648").value_or(0), INT32_MIN);
    EXPECT_FALSE(parse_i32("+"));
}

TEST(RunnerOptions, CsvQuestionFile) {
    TempDir dir;
    // Three entries come out of four lines: the empty one is skipped, and the second entry has no
    // letter field before its number.
    write_file(dir.file("q.txt"), "B#7#Which planet\r\n\n8#Which moon\nC#9#Third\n");
    Parsed p = parse({"--csv-question-file", dir.file("q.txt")});
    ASSERT_TRUE(p.result.ok);
    ASSERT_EQ(p.state->question_list.size(), 3u);
    EXPECT_EQ(p.state->question_list[0].question, "Which planet");  // CR of the CR LF dropped
    EXPECT_EQ(p.state->question_list[1].index, 8);
    EXPECT_TRUE(p.state->question_mode);
    EXPECT_EQ(p.state->options.question_file, dir.file("q.txt"));

    // With an id given as well, the list shrinks to the entry whose own number is 8, not the
    // eighth entry.
    p = parse({"-qi", "8", "--csv-question-file", dir.file("q.txt")});
    ASSERT_EQ(p.state->question_list.size(), 1u);
    EXPECT_EQ(p.state->question_list[0].question, "Which moon");
}

}  // namespace
