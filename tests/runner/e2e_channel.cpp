// The progress record through the real copy-data channel to a stand-in desktop window.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/process.h"
#include "record/deviceattribution.h"
#include "record/progressrecord.h"
#include "record/workloadrecord.h"
#include "runnerharness.h"

namespace {

// The only question has index 12 and expected answer B, so the runs below pass -qi 12 and a good
// record shows qid 12 and correct 1.
const char *const kSet = R"({"version":"t1","questions":[
 {"index":12,"type":"choice","answer":"B","prompt":"P","question":"Which planet?"}]})";

struct Received {
    std::string header;
    ProgressRecord record{};
};

// Splits the file at its first newline. The rest must be exactly as long as ProgressRecord, so a
// cut or overlong payload gives false; r is written only after that check.
bool received(const std::string &path, Received &r) {
    const std::string data = read_file(path);
    const size_t nl = data.find('\n');
    if (nl == std::string::npos || data.size() - nl - 1 != sizeof(ProgressRecord)) return false;
    r.header = data.substr(0, nl);
    // Copied rather than cast in place: the payload starts at whatever offset follows the header
    // line, which need not suit the struct's alignment.
    memcpy(&r.record, data.data() + nl + 1, sizeof r.record);
    return true;
}

// Each test gets its own install holding the question set and a model under id 1, so no received
// file carries over from one test to the next.
class RunnerChannel : public ::testing::Test {
protected:
    void SetUp() override {
        m_inst.questions(kSet);
        m_inst.model("qwen-choice", 1);
    }
    std::unique_ptr<Child> desk(std::vector<std::string> args) {
        args.insert(args.end(), {"--out", m_inst.file("received")});
        auto c = std::make_unique<Child>(m_inst, RUNNER_FAKEDESK, args);
        EXPECT_TRUE(c->wait_stdout("ready\n", 1, 60000)) << c->err();
        return c;
    }
    Install m_inst;
};

TEST_F(RunnerChannel, ByHandle) {
    auto d = desk({"--handle", "0001A2B4"});
    // The runner gets the same hexadecimal handle as the window. The token is hexadecimal too:
    // "beef" must arrive as 0xBEEF.
    const RunResult r = run_runner(m_inst, {"-w", "0001A2B4", "-t", "beef", "-qi", "12", "-mi", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Waiting for the receiver to exit before reading makes sure its files are finished.
    EXPECT_EQ(d->wait(60000), 0);
    Received got;
    ASSERT_TRUE(received(m_inst.file("received"), got));
    // The third field is the message's tag: 0 for the scored record, 1 for the attribution and 2
    // for a workload. The last one is the payload size. The 12 is not the question id, as the
    // workload message of a run without -qi carries it too.
    EXPECT_EQ(got.header, "74 12 0 3136");
    EXPECT_EQ(got.record.plat, 4);
    EXPECT_EQ(got.record.token, 0xBEEFu);
    EXPECT_EQ(got.record.type, 1);
    EXPECT_EQ(got.record.qid, 12);
    EXPECT_EQ(got.record.correct, 1);
    EXPECT_EQ(got.record.n_tokens_output, 6);
    EXPECT_GT(got.record.t_eval_ms, 0);
    EXPECT_EQ(got.record.n_tokens_total, got.record.n_p_eval + got.record.n_eval);
    EXPECT_STREQ(got.record.bot_answer, "B. Paris the and for");

    // The attribution came first, in a message of its own that a record-only receiver skips.
    const std::string attribution = read_file(m_inst.file("received.tag1"));
    const size_t nl = attribution.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(attribution.substr(0, nl), "74 12 1 320");
    const auto a = decode_device_attribution(1, attribution.data() + nl + 1, attribution.size() - nl - 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->plat, 4);
    EXPECT_EQ(a->backend, "CPU");
    EXPECT_EQ(a->n_gpu_layers, 0);
    EXPECT_GT(a->n_layers, 0);
    EXPECT_FALSE(a->device_name.empty());
}

// One start that runs a workload and then the scored question: the workload's figures come in
// a message of their own, and today's record reader still reads the scored run as before.
TEST_F(RunnerChannel, WorkloadBesideTheScoredRun) {
    write_file(m_inst.dir() + "/assets/workloads.json", read_file(ZYNTRA_WORKLOAD_TABLE));
    // One receiver serves both runner processes. It has to outlive the workload message, so its
    // exit is awaited only after the scored run.
    auto d = desk({"--handle", "0001A2B5"});
    const RunResult w =
        run_runner(m_inst, {"-w", "0001A2B5", "-t", "beef", "-mi", "1", "--workload", "concurrent", "--workload-steps", "2"});
    ASSERT_EQ(w.status, 0) << w.err;
    const RunResult r = run_runner(m_inst, {"-w", "0001A2B5", "-t", "beef", "-qi", "12", "-mi", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d->wait(60000), 0);

    const std::string data = read_file(m_inst.file("received.tag2"));
    const size_t nl = data.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(data.substr(0, nl), "74 12 2 " + std::to_string(kWorkloadRecordSize));
    // The reader of scored records must turn this payload down, or a workload would be taken for
    // an answer.
    EXPECT_FALSE(decode_progress_record(data.data() + nl + 1, data.size() - nl - 1));
    const auto f = decode_workload_record(2, data.data() + nl + 1, data.size() - nl - 1);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, WorkloadKind::Concurrent);
    EXPECT_EQ(f->plat, 4);
    EXPECT_EQ(f->token, 0xBEEFu);
    // "--workload-steps 2" means one step whose parameter is 2, not two steps.
    ASSERT_EQ(f->steps.size(), 1u);
    EXPECT_EQ(f->steps[0].param, 2);
    EXPECT_EQ(f->steps[0].n_gen, 128);
    EXPECT_GT(f->steps[0].gen_tps, 0);

    Received got;
    ASSERT_TRUE(received(m_inst.file("received"), got));
    const std::string raw = read_file(m_inst.file("received"));
    // The offset is valid because received() has already found the newline and checked the
    // payload's length in this same file.
    const auto record = decode_progress_record(raw.data() + raw.find('\n') + 1, sizeof(ProgressRecord));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->qid, 12);
    EXPECT_EQ(record->correct, 1);
    EXPECT_STREQ(record->bot_answer, "B. Paris the and for");
}

// The runner is told only the process id and has to find the window that belongs to it.
TEST_F(RunnerChannel, ByPid) {
    auto d = desk({"--handle", "00000077"});
    const RunResult r = run_runner(m_inst, {"-p", std::to_string(d->pid()), "-qi", "12", "-mi", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d->wait(60000), 0);
    Received got;
    ASSERT_TRUE(received(m_inst.file("received"), got));
    EXPECT_EQ(got.record.qid, 12);
}

TEST_F(RunnerChannel, ByProcessName) {
    // Lookup by name takes the first process of that name on the machine.
    if (!platform::find_processes_by_name("zyntradesk").empty())
        GTEST_SKIP() << "another zyntradesk process runs on this machine";
    auto d = desk({"--handle", "00000078"});
    const RunResult r = run_runner(m_inst, {"-qi", "12", "-mi", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d->wait(60000), 0);
    Received got;
    ASSERT_TRUE(received(m_inst.file("received"), got));
    EXPECT_EQ(got.record.qid, 12);
}

// The process id is right but the window class is not, so nothing may be delivered. The run still
// ends with 0, as a missing receiver is no failure.
TEST_F(RunnerChannel, WindowOfAnotherClassIsSkipped) {
    auto d = desk({"--handle", "00000079", "--class", "OtherClass"});
    const RunResult r = run_runner(m_inst, {"-p", std::to_string(d->pid()), "-qi", "12", "-mi", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(m_inst.file("received")));
}

TEST_F(RunnerChannel, StoppedReceiverDoesNotHangTheRunner) {
    auto d = desk({"--handle", "0000007A", "--no-reply"});
    // A runner waiting for the reply would never end; the harness's limit (it kills the
    // runner, status -1) is only there to end such a hang.
    const RunResult r = run_runner(m_inst, {"-w", "0000007A", "-qi", "12", "-mi", "1"}, 120000);
    EXPECT_EQ(r.status, 0) << r.err;
    Received got;
    EXPECT_TRUE(received(m_inst.file("received"), got));
}

TEST_F(RunnerChannel, ReceiverThatAcceptsLate) {
    // A receiver whose queue is full when the runner sends, and that accepts a second later:
    // the send keeps trying for 5 s, which leaves room for a slow machine.
    auto d = desk({"--handle", "0000007C", "--busy"});
    // Started as a Child and not through run_runner, because the test must signal the receiver
    // while the runner is still sending.
    Child runner(m_inst, m_inst.runner(), {"-w", "0000007C", "-qi", "12", "-mi", "1"});
    ASSERT_TRUE(runner.wait_stdout("       total time = ", 1, 120000)) << runner.err();  // just before the send
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Tells the busy receiver to start accepting. Coming about one second into the send, it leaves
    // some four of the five seconds for delivery.
    d->signal(SIGUSR1);
    EXPECT_EQ(runner.wait(60000), 0) << runner.err();
    EXPECT_EQ(d->wait(60000), 0);
    Received got;
    ASSERT_TRUE(received(m_inst.file("received"), got));
    EXPECT_EQ(got.record.qid, 12);
}

TEST_F(RunnerChannel, ClosedConsolePipeStillGivesLineAndRecord) {
    auto d = desk({"--handle", "0000007D"});
    // Bash takes the argument after the script as $0, here the runner's path. head leaves after 20
    // bytes, so later console output meets a closed pipe; pipefail makes the runner's own failure
    // the status instead of head's 0.
    Child shell(m_inst, "/bin/bash",
                {"-c", "set -o pipefail; \"$0\" --threads 2 -w 0000007D -qi 12 -mi 1 -ef out.json | head -c 20 >/dev/null",
                 m_inst.runner()});
    EXPECT_EQ(shell.wait(60000), 0) << shell.err();  // not 141: the runner outlived the pipe
    const std::string line = read_file(m_inst.file("out.json"));
    ASSERT_GE(line.size(), 3u);
    EXPECT_EQ(line.substr(line.size() - 3), ",\r\n");
    // The last three bytes, the comma and the line end, are cut off because a trailing comma is
    // not valid JSON.
    EXPECT_EQ(nlohmann::json::parse(line.substr(0, line.size() - 3))["qid"], 12);
    EXPECT_EQ(d->wait(60000), 0);
    Received got;
    ASSERT_TRUE(received(m_inst.file("received"), got));
    EXPECT_EQ(got.record.qid, 12);
}

// No window with this handle is started. The question is still answered and counted, and the
// failed delivery leaves the status at 0.
TEST_F(RunnerChannel, NoReceiverStillExitsZero) {
    const RunResult r = run_runner(m_inst, {"-w", "0000007B", "-qi", "12", "-mi", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("questions: 1/1"), std::string::npos);
}

}  // namespace
