// Ctrl+C: the first interrupt during an answer hands control back to the input step; one
// while the runner waits for input ends the run with the library's timings and status 130.
#include <gtest/gtest.h>

#include <csignal>

#include "runnerharness.h"

namespace {

TEST(RunnerInterrupt, WhileWaitingForInputEndsWith130) {
    Install inst;
    inst.model("qwen-cycle", 1);
    Child c(inst, inst.runner(), {"-c", "512", "-mi", "1"}, true);
    ASSERT_TRUE(c.wait_stdout("\n> ")) << c.err();
    c.signal(SIGINT);
    EXPECT_EQ(c.wait(20000), 130);
    EXPECT_NE(c.err().find("llama_perf_context_print:"), std::string::npos) << c.err();
}

TEST(RunnerInterrupt, TwiceDuringConsoleAnswerEndsWith130) {
    Install inst;
    inst.model("qwen-cycle", 1);
    Child c(inst, inst.runner(), {"-n", "-1", "-c", "512", "-mi", "1"}, true);
    ASSERT_TRUE(c.wait_stdout("\n> ")) << c.err();
    c.write_stdin("Tell me\n");
    ASSERT_TRUE(c.wait_stdout("B the and for", 2)) << c.out();  // the answer cycles on
    c.signal(SIGINT);                                            // control back to the console
    ASSERT_TRUE(c.wait_stdout("\n> ", 2)) << c.out();
    c.signal(SIGINT);
    EXPECT_EQ(c.wait(20000), 130);
}

TEST(RunnerInterrupt, DuringQuestionAnswerFeedsTheQuestionAgain) {
    Install inst;
    inst.questions(R"({"version":"1","questions":[{"index":12,"type":"choice","answer":"B","prompt":"P","question":"Which planet?"}]})");
    inst.model("qwen-cycle", 1);
    Child c(inst, inst.runner(), {"-n", "-1", "-c", "512", "-qi", "12", "-mi", "1"});
    ASSERT_TRUE(c.wait_stdout("B the and for", 2)) << c.out() << c.err();
    EXPECT_EQ(count_of(c.out(), "[B] 00012 Which planet?"), 1);
    c.signal(SIGINT);
    EXPECT_TRUE(c.wait_stdout("[B] 00012 Which planet?", 2)) << c.out();
    EXPECT_NE(c.wait(10), 130);  // still running; the harness ends it
}

}  // namespace

namespace {

TEST(RunnerBudget, SpentBudgetFeedsTheQuestionAgain) {
    Install inst;
    inst.questions(R"({"version":"1","questions":[{"index":12,"type":"choice","answer":"B","prompt":"P","question":"Which planet?"}]})");
    inst.model("qwen-cycle", 1);
    // An answer that never ends: each time the budget is spent the question is fed again.
    Child c(inst, inst.runner(), {"-n", "40", "-c", "512", "-qi", "12", "-mi", "1"});
    // 120 tokens and more: a sanitizer build of the runner needs well over the default wait.
    EXPECT_TRUE(c.wait_stdout("[B] 00012 Which planet?", 3, 60000)) << c.out();
    EXPECT_EQ(count_of(c.out(), "[正确V]"), 0);  // nothing ended, so nothing was graded
}

}  // namespace

namespace {

TEST(RunnerBudget, NoBudgetAndUnfedQuestionKeepsRunning) {
    Install inst;
    inst.model("qwen-cycle", 1);
    write_file(inst.file("q.txt"), "B#9#x\n");
    // Nothing is fed and nothing sampled, so the end-of-answer check meets an empty history.
    Child c(inst, inst.runner(), {"-n", "0", "-c", "512", "-mi", "1", "--csv-question-file", inst.file("q.txt")});
    EXPECT_TRUE(c.wait_stdout("[B] 00009 x", 3)) << c.err();
    EXPECT_EQ(c.wait(10), -1);  // still running; the harness ends it
}

}  // namespace
