// End-to-end runs of the staged runner on generated tiny models.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "runnerharness.h"
#include "util/questionseed.h"

namespace {

using nlohmann::json;

// The choice fixture answers with B, so question 12 is graded right. The version "t1" matters as
// well: it goes into each question's expected seed.
const char *const kChoiceSet = R"({"version":"t1","questions":[
 {"index":12,"type":"choice","answer":"B","prompt":"You are a helpful assistant.","question":"Which planet is red? A. Venus B. Mars"},
 {"index":5,"type":"choice","answer":"A","prompt":"P","question":"Q5"}]})";

// Parses the newest result of a file in which each line ends with a comma, CR and LF. Runs append
// to the file, so a test that runs several times must read it after each run to see every result.
json last_line(const std::string &file) {
    const std::string text = read_file(file);
    EXPECT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 3), ",\r\n");
    // The search starts just before the final comma, so it cannot match the line's own ending.
    // With "{},\r\n{"a":1},\r\n", 15 bytes long, it starts at 11 and finds the break at 3; the
    // line then begins at 5 and is 15 - 3 - 5 = 7 bytes long. A file of one line has no earlier
    // break and is read from 0.
    const size_t start = text.rfind("\r\n", text.size() - 4);
    const size_t from = start == std::string::npos ? 0 : start + 2;
    return json::parse(text.substr(from, text.size() - 3 - from));
}

TEST(RunnerEndToEnd, ChoiceQuestionAnsweredAndGraded) {
    Install inst;
    inst.questions(kChoiceSet);
    inst.model("qwen-choice", 1);
    const RunResult r = run_runner(inst, {"-qi", "12", "-mi", "1", "-ef", inst.file("r.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The offset of the echoed question fixes the order of the output: the prompt must come before
    // it, and the graded answer is searched for only after it.
    const size_t q = r.out.find("\n> [B] 00012 Which planet is red? A. Venus B. Mars\n");
    ASSERT_NE(q, std::string::npos) << r.out;
    EXPECT_LT(r.out.find("You are a helpful assistant."), q);
    EXPECT_NE(r.out.find("B. Paris the and for [正确V]\n", q), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("        eval time = "), std::string::npos);
    EXPECT_NE(r.err.find("questions: 1/1\nscore: 1\n"), std::string::npos) << r.err;

    const json j = last_line(inst.file("r.json"));
    // Counts the members of the whole line, so adding or dropping one fails here and not only in
    // whatever reads the file. An overview question has a different count, 51.
    EXPECT_EQ(j.size(), 53u);
    EXPECT_EQ(j["seed_source"], "question");
    EXPECT_EQ(j["seed"], question_seed("t1", 12));
    EXPECT_EQ(j["correct"], "Yes");
    EXPECT_EQ(j["backend"], "CPU");
    EXPECT_EQ(j["n_gpu_layers"], 0);
    EXPECT_GT(j["n_layers"].get<int>(), 0);
    EXPECT_EQ(j["bot_answer"], "B. Paris the and for");
    EXPECT_EQ(j["n_output_tokens"], 6);
    EXPECT_EQ(j["n_eval"], 6);  // the end-of-sequence token is sampled, not decoded
    // Six answer tokens plus the end token that was sampled but not decoded.
    EXPECT_EQ(j["n_sample"], 7);
    // The prompt side of the evaluation is the system prompt and the framed question together;
    // generated tokens are counted in n_eval.
    EXPECT_EQ(j["n_p_eval"], j["n_prompt_tokens"].get<int>() + j["n_instruct_tokens"].get<int>());
    EXPECT_EQ(j["n_keep"], j["n_prompt_tokens"]);
    EXPECT_EQ(j["platform"], "AVX2");
    EXPECT_EQ(j["n_ctx"], 3072);
    // The path is expected as the runner joins it, from its own directory up to the install's
    // root, with the ".." steps left in. A normalised path would fail here.
    EXPECT_EQ(j["question_file"], inst.dir() + "/bin/avx2/../../assets/questions.dat");
    EXPECT_GT(j["t_eval_ms"].get<double>(), 0);
    EXPECT_GT(j["t_load_ms"].get<double>(), 0);
    EXPECT_GE(j["t_total_ms"].get<int>(), j["t_preinit_ms"].get<int>());

    const std::string log = read_file(inst.file("llama.log"));
    EXPECT_NE(log.find("] Log start\n"), std::string::npos);
    // The harness puts "--threads 2" in front of the test's own arguments, so it shows in the
    // logged command.
    EXPECT_NE(log.find("] Cmd: " + inst.runner() + " --threads 2 -qi 12 -mi 1 -ef "), std::string::npos);
    EXPECT_NE(log.find("] Log end\n"), std::string::npos);
    EXPECT_NE(log.find("] score: 1\n"), std::string::npos);
}

TEST(RunnerEndToEnd, OverviewQuestionMeasuredNotJudged) {
    Install inst;
    inst.questions(R"({"version":"t2","questions":[{"index":3,"type":"overview","prompt":"概述",
        "question":"今天天气很好，我们去公园。","question_words":100,"answer_words":10,
        "deviation_maxlimit":50,"deviation_minlimit":2}]})");
    // The model is stored under id 0 and the run passes no -mi, so this also covers the default
    // model id.
    inst.model("orion-overview", 0);
    const RunResult r = run_runner(inst, {"-qi", "3", "-ef", inst.file("r.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n> 00003 今天天气很好，我们去公园。\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[正确V]"), std::string::npos);
    EXPECT_EQ(r.out.find("[错误X]"), std::string::npos);
    // An overview answer is never counted as right: the summary stays at 0/1 although the run
    // succeeded, and no verdict mark is printed.
    EXPECT_NE(r.err.find("questions: 0/1\nscore: 0\n"), std::string::npos);
    const json j = last_line(inst.file("r.json"));
    EXPECT_EQ(j.size(), 51u);
    EXPECT_EQ(j["qtype"], "概述题");
    EXPECT_GT(j["n_words_output"].get<int>(), 0);
    EXPECT_GT(j["overview_cosine_similarity"].get<double>(), 0.0);
}

// One row of the exit status table. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct StatusCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    // An empty string matches any output because find("") returns 0, which is never npos. A row
    // with both texts empty therefore checks the status alone.
    const char *out;  // substring of stdout ("" for any)
    const char *err;  // substring of stderr
};

class RunnerExitStatus : public ::testing::TestWithParam<StatusCase> {};

// Each row starts from a complete install with a question set and model 1, so a failure comes from
// the row's arguments and not from a missing file.
TEST_P(RunnerExitStatus, Table) {
    const StatusCase &c = GetParam();
    Install inst;
    inst.questions(kChoiceSet);
    inst.model("qwen-choice", 1);
    const RunResult r = run_runner(inst, c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
}

// Bad arguments and a model that cannot be loaded end with 1, but a question that is not in the
// set ends with 0. The row with -qi before -c fails because the library's options must come before
// the runner's own; the other tests keep to that order, as in "-c 256 -qi 1 -mi 1".
INSTANTIATE_TEST_SUITE_P(
    Failures, RunnerExitStatus,
    ::testing::Values(
        StatusCase{"option_without_value", {"-mi", "1", "-qi"}, 1, "error: invalid argument: -qi", ""},
        StatusCase{"question_id_not_a_number", {"-qi", "12abc", "-mi", "1"}, 1, "", "invalid value for -qi: '12abc'"},
        StatusCase{"handle_not_hex", {"-w", "XYZ", "-qi", "12"}, 1, "", "invalid value for -w: 'XYZ'"},
        StatusCase{"pid_out_of_range", {"-p", "99999999999", "-qi", "12"}, 1, "", "invalid value for -p"},
        StatusCase{"csv_file_missing", {"--csv-question-file", "/nonexistent"}, 1,
                   "error: invalid argument: --csv-question-file", "error: failed to open file '/nonexistent'"},
        StatusCase{"unknown_question", {"-qi", "99", "-mi", "1"}, 0, "", "error: failed to load question file '"},
        StatusCase{"unknown_model_id", {"-qi", "12", "-mi", "7"}, 1, "", "main: error: unable to load model"},
        StatusCase{"runner_options_first", {"-qi", "5", "-c", "4096"}, 1, "", "-qi"},
        StatusCase{"llama_help", {"-h"}, 0, "", ""},
        // The library cuts its batch to such a context; longer batches would abort the run.
        StatusCase{"context_below_minimum", {"-c", "4", "-qi", "12", "-mi", "1"}, 0, "", "questions: 1/1"},
        StatusCase{"llama_bad_option", {"--no-such-option", "-qi", "12", "-mi", "1"}, 1, "", "--no-such-option"}),
    [](const auto &p) { return std::string(p.param.name); });

// No question set is written, so opening it fails. Both errors go to stderr and the status is
// still 0, the same as for an unknown question id.
TEST(RunnerEndToEnd, MissingQuestionSetExitsZero) {
    Install inst;
    inst.model("qwen-choice", 1);
    const RunResult r = run_runner(inst, {"-qi", "12", "-mi", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("error: failed to open file '"), std::string::npos);
    EXPECT_NE(r.err.find("error: failed to load question file '"), std::string::npos);
}

// Gives n times "a" with single spaces, so words(3) is "a a a". The tests rely on the fixture's
// tokenizer giving one token for each word. Anything below 1 still gives one word.
std::string words(int n) {
    std::string s = "a";
    for (int i = 1; i < n; ++i) s += " a";
    return s;
}

// Pins the limit from both sides: with a context of 256 the longest prompt is 256 - 4 = 252
// tokens. At 253 the prompt is refused, but the run still ends with 0 and writes a result line
// with an empty answer.
TEST(RunnerEndToEnd, PromptOfContextMinusFourAcceptedOneMoreRefused) {
    for (const int n : {252, 253}) {
        Install inst;
        inst.questions(R"({"version":"1","questions":[{"index":1,"type":"choice","answer":"B","prompt":")" + words(n) +
                       R"(","question":"Q"}]})");
        inst.model("qwen-choice", 1);
        const RunResult r = run_runner(inst, {"-c", "256", "-qi", "1", "-mi", "1", "-ef", inst.file("r.json")});
        ASSERT_EQ(r.status, 0) << r.err;
        const json j = last_line(inst.file("r.json"));
        if (n == 252) {
            EXPECT_NE(r.out.find("[正确V]"), std::string::npos) << r.err;
            EXPECT_EQ(j["n_prompt_tokens"], 252);
        } else {
            EXPECT_NE(r.err.find("main2: error: prompt is too long (253 tokens, max 252)"), std::string::npos);
            EXPECT_NE(r.err.find("questions: 0/1"), std::string::npos);
            EXPECT_EQ(j["t_eval_ms"], 0.0);
            // Nothing was evaluated, so there is no time per token; the member is written as null
            // and not as a number.
            EXPECT_TRUE(j["ms_per_eval"].is_null());
            EXPECT_EQ(j["bot_answer"], "");
        }
    }
}

TEST(RunnerEndToEnd, QuestionThatCannotFitEndsTheSession) {
    // Before, such a question was fed again at every budget reset until the time limit.
    struct Case {
        int words;
        std::vector<std::string> args;
        const char *message;
    };
    // The first question has 30 tokens against a budget of 20; the second has 300 words against a
    // context of 256. The second message is matched only up to its bracket, which leaves its
    // figures unchecked.
    const Case cases[] = {
        {30, {"-n", "20"}, "main2: error: question 1 does not fit its answer budget (30 tokens, n_predict = 20)"},
        {300, {"-c", "256"}, "main2: error: question 1 does not fit the context ("},
    };
    for (const Case &c : cases) {
        Install inst;
        inst.questions(R"({"version":"1","questions":[{"index":1,"type":"choice","answer":"B","prompt":"P","question":")" +
                       words(c.words) + R"("}]})");
        inst.model("qwen-choice", 1);
        // The case's library options go first and the runner's own are added after them, the order
        // the command line needs.
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-qi", "1", "-mi", "1", "-ef", inst.file("r.json")});
        const RunResult r = run_runner(inst, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("questions: 0/1"), std::string::npos);
        // The question is echoed once and not fed again, and the session ends by itself with
        // status 0.
        EXPECT_EQ(count_of(r.out, "> [B] 00001 "), 1);
        const json j = last_line(inst.file("r.json"));
        EXPECT_EQ(j["bot_answer"], "");
        EXPECT_EQ(j["correct"], "No");
        EXPECT_EQ(j["n_output_tokens"], 0);
    }
}

// 4294967297 is 2^32 + 1, which cut to 32 bits would be 1, the very id that -qi asks for. Without
// the range check the run would answer this question as number 1.
TEST(RunnerEndToEnd, IndexBeyond32BitsIsMalformedNotPicked) {
    Install inst;
    inst.questions(R"({"version":"1","questions":[{"index":4294967297,"type":"choice","answer":"B","prompt":"P","question":"Q"}]})");
    inst.model("qwen-choice", 1);
    const RunResult r = run_runner(inst, {"-qi", "1", "-mi", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("[json.exception.out_of_range.406] \"index\" 4294967297 does not fit a 32-bit integer\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("error: failed to load question file '"), std::string::npos);
    // The set was refused before any question began, so there must be no summary at all, not even
    // one of 0/1.
    EXPECT_EQ(r.err.find("questions:"), std::string::npos);
}

// Each line of the file holds the expected answer, the index and the question, split by "#". The
// model answers B both times, which is right for 7 and wrong for 8, hence 1/2. No -qi is needed,
// as the file itself says what to ask.
TEST(RunnerEndToEnd, TwoQuestionsFromLineFile) {
    Install inst;
    inst.model("qwen-choice", 1);
    write_file(inst.file("q.txt"), "B#7#Which planet\nC#8#Which moon\n");
    const RunResult r = run_runner(inst, {"-mi", "1", "--csv-question-file", inst.file("q.txt"), "-ef", inst.file("r.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t first = r.out.find("\n> [B] 00007 Which planet\n");
    const size_t second = r.out.find("\n> [C] 00008 Which moon\n");
    // These are ASSERTs because the two offsets are used as search starts below; npos there would
    // make the later failures misleading.
    ASSERT_NE(first, std::string::npos) << r.out;
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_LT(first, second);
    EXPECT_NE(r.out.find("B. Paris the and for [正确V]", first), std::string::npos);
    EXPECT_NE(r.out.find("B. Paris the and for [错误X]", second), std::string::npos);
    EXPECT_NE(r.err.find("questions: 1/2"), std::string::npos);
    const json j = last_line(inst.file("r.json"));
    EXPECT_EQ(j["qid"], 7);  // the line and the record describe the first question
    EXPECT_EQ(j["bot_answer"], "B. Paris the and for");
    EXPECT_EQ(j["prompt"], "");
    EXPECT_EQ(j["n_prompt_tokens"], 1);  // an empty prompt is the beginning token alone
}

// A question of one byte is echoed but treated as an empty line, so none of its text reaches the
// model. It follows a normal question, which leaves the model a context to go on from, and it
// still counts in the 2/2.
TEST(RunnerEndToEnd, OneByteQuestionIsNotFedButStillGraded) {
    Install inst;
    inst.model("qwen-choice", 1);
    write_file(inst.file("q.txt"), "B#7#Which planet\nB#9#x\n");
    const RunResult r = run_runner(inst, {"-mi", "1", "--csv-question-file", inst.file("q.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n> [B] 00009 x\n"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "B. Paris the and for [正确V]"), 2);  // the model went on by itself
    EXPECT_NE(r.err.find("questions: 2/2"), std::string::npos);
    EXPECT_NE(read_file(inst.file("llama.log")).find("empty line, passing control back"), std::string::npos);
}

// An answer of 300 tokens cannot fit in a context of 256, so at least one shift must happen on the
// way. The counters must still show all 300 tokens and not start again at the shift.
TEST(RunnerEndToEnd, ContextShiftKeepsPromptOnLongAnswer) {
    Install inst;
    inst.questions(R"({"version":"1","questions":[{"index":1,"type":"choice","answer":"B","prompt":"Keep this prompt.","question":"Q"}]})");
    inst.model("qwen-long", 1);
    const RunResult r = run_runner(inst, {"-c", "256", "-qi", "1", "-mi", "1", "-ef", inst.file("r.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[正确V]"), std::string::npos);
    const json j = last_line(inst.file("r.json"));
    EXPECT_EQ(j["n_output_tokens"], 300);
    EXPECT_EQ(j["n_eval"], 300);
    EXPECT_NE(read_file(inst.file("llama.log")).find("context full, swapping"), std::string::npos);
}

// The runner keeps no prompt cache: asked for one, it says so and answers as usual.
TEST(RunnerEndToEnd, PromptCacheOptionIsNotUsed) {
    Install inst;
    inst.questions(kChoiceSet);
    inst.model("qwen-choice", 1);
    const std::string cache = inst.file("prompt.cache");
    // Both cache options are accepted and not refused, so the run must end with 0 and a graded
    // answer. That the cache went unused shows in the file never being created.
    const RunResult r = run_runner(
        inst, {"--prompt-cache", cache, "--prompt-cache-all", "-qi", "12", "-mi", "1", "-ef", inst.file("r.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("main2: warning: the prompt cache is not supported; '" + cache + "' is not used\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_EQ(last_line(inst.file("r.json"))["correct"], "Yes");
}

TEST(RunnerEndToEnd, TwoRunsAppendTwoLines) {
    Install inst;
    inst.questions(kChoiceSet);
    inst.model("qwen-choice", 1);
    ASSERT_EQ(run_runner(inst, {"-qi", "12", "-mi", "1", "-ef", inst.file("r.json")}).status, 0);
    const std::string first = read_file(inst.file("r.json"));
    ASSERT_EQ(run_runner(inst, {"-qi", "12", "-mi", "1", "-ef", inst.file("r.json")}).status, 0);
    const std::string both = read_file(inst.file("r.json"));
    // The first run's bytes must open the longer file unchanged, which shows that the second run
    // appended and did not rewrite.
    EXPECT_EQ(both.compare(0, first.size(), first), 0);
    EXPECT_EQ(count_of(both, ",\r\n"), 2);
    // With the last ending removed and brackets put around the text, the commas that end the lines
    // become separators, and the whole file parses as one array.
    EXPECT_EQ(json::parse("[" + both.substr(0, both.size() - 3) + "]").size(), 2u);
}

// With -qi 0 no question is asked. The result file must not even be created, and no summary is
// printed.
TEST(RunnerEndToEnd, NoQuestionWritesNoLine) {
    Install inst;
    inst.questions(kChoiceSet);
    inst.model("qwen-choice", 1);
    const RunResult r = run_runner(inst, {"-qi", "0", "-mi", "1", "-ef", inst.file("r.json")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(inst.file("r.json")));
    EXPECT_EQ(r.err.find("questions:"), std::string::npos);
}

TEST(RunnerEndToEnd, RandomLengthAnswerIsBoundedAndSeeded) {
    Install inst;
    inst.questions(kChoiceSet);
    inst.model("qwen-random", 1);
    std::vector<int> lengths;
    // The repeated seed must give the same length twice. The run with seed 2 is checked only
    // against the bounds, since two different seeds may happen to give equal lengths.
    for (const char *seed : {"1", "1", "2"}) {
        const RunResult r = run_runner(inst, {"-s", seed, "-qi", "12", "-mi", "1", "-ef", inst.file("r.json")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("[正确V]"), std::string::npos);
        lengths.push_back(last_line(inst.file("r.json"))["n_output_tokens"].get<int>());
    }
    EXPECT_EQ(lengths[0], lengths[1]);
    for (int n : lengths) {
        EXPECT_GE(n, 3);
        EXPECT_LE(n, 40);
    }
}

// Without -s each question samples from its own fixed seed, so a second run of the same
// question gives the same answer and counts; the model stops at random, so a seed that
// moved with the clock would change the length. A seed on the command line still wins.
TEST(RunnerEndToEnd, SameQuestionSameAnswerWithoutASeed) {
    Install inst;
    inst.questions(kChoiceSet);
    inst.model("qwen-random", 1);
    struct Case {
        std::vector<std::string> seed;
        const char *qid;
        uint32_t expected;
        const char *source;
    };
    // The first two cases are the same on purpose and are compared with each other at the end. The
    // third shows that the seed follows the question, the fourth that -s replaces it and is
    // reported as the source.
    const Case cases[] = {{{}, "12", question_seed("t1", 12), "question"},
                          {{}, "12", question_seed("t1", 12), "question"},
                          {{}, "5", question_seed("t1", 5), "question"},
                          {{"-s", "7"}, "12", 7u, "command line"}};
    std::vector<json> lines;
    for (const Case &c : cases) {
        // The seed option has to come before -qi, so the arguments start from the case's seed.
        std::vector<std::string> args = c.seed;
        for (const char *a : {"-qi", c.qid, "-mi", "1", "-ef"}) args.emplace_back(a);
        args.push_back(inst.file("r.json"));
        const RunResult r = run_runner(inst, args);
        ASSERT_EQ(r.status, 0) << r.err;
        lines.push_back(last_line(inst.file("r.json")));
        EXPECT_EQ(lines.back()["seed"], c.expected) << c.qid;
        EXPECT_EQ(lines.back()["seed_source"], c.source) << c.qid;
    }
    // The seed depends on both the question's index and the version of the set; changing either
    // one moves it.
    EXPECT_NE(question_seed("t1", 12), question_seed("t1", 5));
    EXPECT_NE(question_seed("t1", 12), question_seed("t2", 12));
    // Only the text and the counts are compared. Timings differ from run to run even when the
    // sampling is the same.
    for (const char *member : {"bot_answer", "n_output_tokens", "n_eval", "n_sample", "n_p_eval"})
        EXPECT_EQ(lines[0][member], lines[1][member]) << member;
}

// Falling back to the CPU is a warning and not an error: the question is still answered with
// status 0. "platform" names the build, "backend" what really computed, so here the two differ.
TEST(RunnerEndToEnd, GpuBuildSaysWhenLayersStayOnCpu) {
    if (std::string(TOKENMILL_OPENCL_DIR).empty()) GTEST_SKIP() << "no OpenCL build";
    Install inst(TOKENMILL_OPENCL_DIR, "opencl");
    inst.questions(kChoiceSet);
    inst.model("qwen-choice", 1);
    const RunResult r = run_runner(inst, {"-qi", "12", "-mi", "1", "-ef", inst.file("r.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    const char *warning = "main: warning: this is the OpenCL build, but no GPU holds the model's layers";
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    // The warning must reach the log as well as stderr, so it can still be found after the console
    // is gone.
    EXPECT_NE(read_file(inst.file("llama.log")).find(warning), std::string::npos);
    const json j = last_line(inst.file("r.json"));
    EXPECT_EQ(j["platform"], "OpenCL");
    EXPECT_EQ(j["backend"], "CPU");
    EXPECT_EQ(j["n_gpu_layers"], 0);
}

// lavapipe is a CPU-type Vulkan device, which llama.cpp takes only when told to; it is slow,
// so the tiny model (its first run on a fresh machine also compiles every shader, hence the
// long wait). Every layer lands on it, and the attribution says so.
TEST(RunnerEndToEnd, VulkanBuildComputesOnTheVulkanDevice) {
    if (std::string(TOKENMILL_VULKAN_DIR).empty()) GTEST_SKIP() << "no Vulkan build";
    Install inst(TOKENMILL_VULKAN_DIR, "vulkan");
    inst.questions(kChoiceSet);
    inst.model("qwen-choice", 1);
    // Set in the test's own process, from which the runner inherits it. It is removed right after
    // the run and before the first ASSERT, because a failing ASSERT returns at once and would
    // leave the variable set for later tests.
    setenv("GGML_VK_VISIBLE_DEVICES", "0", 1);
    const RunResult r = run_runner(inst, {"-qi", "12", "-mi", "1", "-ef", inst.file("r.json")}, 300000);
    unsetenv("GGML_VK_VISIBLE_DEVICES");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("no GPU holds the model's layers"), std::string::npos) << r.err;
    const json j = last_line(inst.file("r.json"));
    EXPECT_EQ(j["platform"], "Vulkan");
    EXPECT_EQ(j["backend"], "Vulkan");
    EXPECT_NE(j["device_name"].get<std::string>().find("llvmpipe"), std::string::npos) << j["device_name"];
    EXPECT_GT(j["n_layers"].get<int>(), 0);
    // Equal counts mean that no layer stayed on the CPU; the check above rules out 0 equal to 0.
    EXPECT_EQ(j["n_gpu_layers"], j["n_layers"]);
    EXPECT_EQ(j["bot_answer"], "B. Paris the and for");
    // The warm-up meets the batches the timed prompt evaluates: together they are its tokens.
    const std::string log = read_file(inst.file("llama.log"));
    const std::string key = "main: warm-up batches";
    const size_t at = log.find(key);
    ASSERT_NE(at, std::string::npos) << log;
    const size_t from = at + key.size();
    // Takes the text between the key and the next comma and adds up the numbers in it. Sizes of
    // "32 5" would give 37, and n_p_eval would have to be 37 too.
    std::istringstream sizes(log.substr(from, log.find(',', from) - from));
    int total = 0;
    for (int n; sizes >> n;) total += n;
    EXPECT_EQ(total, j["n_p_eval"].get<int>());
}

}  // namespace
