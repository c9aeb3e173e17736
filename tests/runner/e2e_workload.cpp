// The workload mode of the staged runner on a generated tiny model: figures in the result
// line for every step, a step the model's context cannot hold reported as not run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runnerharness.h"

namespace {

using nlohmann::json;

json workload_line(const Install &inst, const std::vector<std::string> &args) {
    std::vector<std::string> all = {"-mi", "1", "-ef", inst.file("w.json")};
    all.insert(all.end(), args.begin(), args.end());
    // A workload decodes a thousand tokens or more: on a loaded two-core machine that outlasts
    // the two minutes a question gets, so the guard against a hung runner is the test's own limit.
    const RunResult r = run_runner(inst, all, 300000);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = read_file(inst.file("w.json"));
    EXPECT_EQ(count_of(text, "\r\n"), 1) << text;
    return json::parse(text.substr(0, text.find(",\r\n")));
}

class RunnerWorkload : public ::testing::Test {
protected:
    void SetUp() override {
        // The shipped table, where the runner looks for it by default.
        write_file(m_inst.dir() + "/assets/workloads.json", read_file(ZYNTRA_WORKLOAD_TABLE));
        m_inst.model("qwen-choice", 1);
    }
    Install m_inst;
};

TEST_F(RunnerWorkload, LongContextMeasuresWhatFitsAndNamesWhatDoesNot) {
    // The fixture model was trained on 4096 tokens of context.
    const json j = workload_line(m_inst, {"--workload", "long-context", "--workload-steps", "300,8192"});
    EXPECT_EQ(j["workload"], "long-context");
    EXPECT_EQ(j["workload_table"], "1");
    EXPECT_EQ(j["backend"], "CPU");
    ASSERT_EQ(j["steps"].size(), 2u);
    const json &s = j["steps"][0];
    EXPECT_EQ(s["prompt_tokens"], 300);
    EXPECT_EQ(s["status"], "measured");
    EXPECT_EQ(s["n_prompt"], 300);
    EXPECT_EQ(s["n_gen"], 64);  // the table's answer, never cut short by an end token
    EXPECT_GT(s["prompt_per_second"].get<double>(), 0);
    EXPECT_GT(s["gen_per_second"].get<double>(), 0);
    EXPECT_GE(s["ttft_ms"].get<double>(), s["t_prompt_ms"].get<double>() * 0.999);
    const json &t = j["steps"][1];
    EXPECT_EQ(t["status"], "context");
    EXPECT_EQ(t["reason"], "the model's context holds 4096 tokens, fewer than the step needs");
    EXPECT_FALSE(t.contains("gen_per_second"));
}

TEST_F(RunnerWorkload, LongAnswerRatePerQuarter) {
    const json j = workload_line(m_inst, {"--workload", "long-answer"});
    ASSERT_EQ(j["steps"].size(), 1u);
    const json &s = j["steps"][0];
    EXPECT_EQ(s["answer_tokens"], 1024);
    EXPECT_EQ(s["n_gen"], 1024);
    ASSERT_EQ(s["gen_per_second_quarters"].size(), 4u);
    for (const json &q : s["gen_per_second_quarters"]) EXPECT_GT(q.get<double>(), 0);
}

TEST_F(RunnerWorkload, ConcurrentSequencesShareOneContext) {
    const json j = workload_line(m_inst, {"--workload", "concurrent"});
    ASSERT_EQ(j["steps"].size(), 4u);
    const int expected[] = {1, 2, 4, 8};
    for (size_t i = 0; i < 4; ++i) {
        const json &s = j["steps"][i];
        const int n = expected[i];
        EXPECT_EQ(s["sequences"], n);
        EXPECT_EQ(s["status"], "measured");
        EXPECT_EQ(s["n_gen"], 64 * n);
        EXPECT_EQ(s["n_prompt"].get<int>() % n, 0);
        EXPECT_NEAR(s["gen_per_second"].get<double>(), n * s["gen_per_second_per_sequence"].get<double>(),
                    1e-6 * s["gen_per_second"].get<double>());
    }
}

TEST_F(RunnerWorkload, UnknownTableEndsTheRunWithItsReason) {
    const RunResult r = run_runner(m_inst, {"-mi", "1", "--workload", "concurrent", "--workload-table",
                                            m_inst.file("none.json")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: failed to load workload table '" + m_inst.file("none.json") + "': cannot open"),
              std::string::npos)
        << r.err;
}

}  // namespace
