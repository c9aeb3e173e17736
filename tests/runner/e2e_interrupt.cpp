// Ctrl+C: the first interrupt during an answer hands control back to the input step; one
// while the runner waits for input ends the run with the library's timings and status 130.
#include <gtest/gtest.h>

#include <csignal>

#include <nlohmann/json.hpp>

#include "runnerharness.h"

namespace {

TEST(RunnerInterrupt, WhileWaitingForInputEndsWith130) {
    Install inst;
    inst.model("qwen-cycle", 1);
    Child c(inst, inst.runner(), {"-c", "512", "-mi", "1"}, true);
    ASSERT_TRUE(c.wait_stdout("\n> ")) << c.err();
    c.signal(SIGINT);
    EXPECT_EQ(c.wait(60000), 130);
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
    EXPECT_EQ(c.wait(60000), 130);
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

// An answer that never ends reaches its budget: it is ended there, graded as it stands and
// recorded, and the run ends as after an end token (before, the same question was fed again
// at every budget reset until the desktop's time limit). Within the context, and with a
// context so small that the answer shifts it several times before the budget is spent.
TEST(RunnerBudget, SpentBudgetEndsTheQuestion) {
    const std::vector<std::vector<std::string>> budgets = {{"-n", "40", "-c", "512"}, {"-n", "300", "-c", "128"}};
    for (const auto &budget : budgets) {
        Install inst;
        inst.questions(R"({"version":"1","questions":[{"index":12,"type":"choice","answer":"B","prompt":"P","question":"Which planet?"}]})");
        inst.model("qwen-cycle", 1);
        std::vector<std::string> args = budget;
        args.insert(args.end(), {"-qi", "12", "-mi", "1", "-ef", inst.file("r.json")});
        // A sanitizer build of the runner on a loaded machine needs well over the default wait.
        const RunResult r = run_runner(inst, args, 300000);
        ASSERT_EQ(r.status, 0) << budget[0] << "\n" << r.err;
        EXPECT_EQ(count_of(r.out, "[B] 00012 Which planet?"), 1) << r.out;
        EXPECT_EQ(count_of(r.out, "[正确V]") + count_of(r.out, "[错误X]"), 1) << r.out;  // graded once
        EXPECT_NE(r.err.find("question 12 reached its answer budget"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("questions: 1/1\n"), std::string::npos) << r.err;
        // One result line, ended with ",\r\n".
        const std::string text = read_file(inst.file("r.json"));
        ASSERT_GE(text.size(), 3u);
        const nlohmann::json j = nlohmann::json::parse(text.substr(0, text.size() - 3));
        EXPECT_EQ(j["qid"], 12);
        EXPECT_EQ(j["bot_answer"].get<std::string>().rfind("B the and for", 0), 0u) << j["bot_answer"];
        EXPECT_GT(j["n_output_tokens"].get<int>(), 0);
        if (budget[3] == "128")  // the case of the fault: the answer outlived a context shift
            EXPECT_GE(count_of(read_file(inst.file("llama.log")), "context full, swapping"), 1);
    }
}

}  // namespace

namespace {

// A budget of 0: the end-of-answer check first meets an empty sampler history, and no
// crash follows; the question is fed once and, its budget spent at once, ends the run.
TEST(RunnerBudget, NoBudgetAndUnfedQuestionEndsTheRun) {
    Install inst;
    inst.model("qwen-cycle", 1);
    write_file(inst.file("q.txt"), "B#9#x\n");
    Child c(inst, inst.runner(), {"-n", "0", "-c", "512", "-mi", "1", "--csv-question-file", inst.file("q.txt")});
    EXPECT_EQ(c.wait(60000), 0) << c.err();
    EXPECT_EQ(count_of(c.out(), "[B] 00009 x"), 1) << c.out();
    EXPECT_NE(c.err().find("question 9 reached its answer budget"), std::string::npos) << c.err();
}

}  // namespace
