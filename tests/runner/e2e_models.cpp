// The runner and models outside the catalogue: the header read through ggml's gguf API,
// and the questions framed by the model's own chat template when the run asks for it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runnerharness.h"

namespace {

using nlohmann::json;

const char *const kSet = R"({"version":"t1","questions":[
 {"index":12,"type":"choice","answer":"B","prompt":"You are a helpful assistant.","question":"Which planet is red? A. Venus B. Mars"}]})";

// As the desktop asks: the option alone. The staged build itself, which the harness gives
// no thread count.
RunResult model_info(const Install &inst, const std::string &path) {
    Child child(inst, std::string(TOKENMILL_AVX2_DIR) + "/tokenmill", {"--model-info", path});
    const int status = child.wait();
    return RunResult{status, child.out(), child.err()};
}

json result_line(const std::string &file) {
    const std::string text = read_file(file);
    const size_t end = text.rfind(",\r\n");
    const size_t start = text.rfind("\r\n", end == std::string::npos || end == 0 ? 0 : end - 1);
    const size_t from = start == std::string::npos || start >= end ? 0 : start + 2;
    return json::parse(text.substr(from, end - from));
}

TEST(RunnerModels, ModelInfoIsTheHeaderOfTheFile) {
    Install inst;
    struct Row {
        const char *fixture;
        const char *name;
        bool chat_template;
    };
    for (const Row &row : {Row{"custom-chat", "Acme Tiny Chat 1B", true}, Row{"custom-plain", "Acme Plain 1B", false},
                           Row{"qwen-choice", "zyntra tiny fixture", true}}) {
        SCOPED_TRACE(row.fixture);
        const RunResult r = model_info(inst, model_fixture(row.fixture));
        ASSERT_EQ(r.status, 0) << r.err;
        const json j = json::parse(r.out);
        EXPECT_EQ(j["name"], row.name);
        EXPECT_EQ(j["architecture"], "qwen2");
        EXPECT_EQ(j["file_type"], "F16");  // mkmodel writes general.file_type 1
        EXPECT_EQ(j["context_length"], 4096);
        EXPECT_GT(j["parameter_count"].get<long long>(), 151936LL * 64);  // at least the embedding
        EXPECT_EQ(j["chat_template"], row.chat_template);
    }
    // Not a GGUF, a GGUF cut short, no file: a clear error and status 1, nothing on stdout.
    write_file(inst.file("text.gguf"), "this is no model\n");
    const std::string whole = read_file(model_fixture("custom-chat"));
    write_file(inst.file("cut.gguf"), whole.substr(0, 64));
    for (const std::string &path : {inst.file("text.gguf"), inst.file("cut.gguf"), inst.file("absent.gguf")}) {
        SCOPED_TRACE(path);
        const RunResult r = model_info(inst, path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("print_model_info: error: '" + path + "'"), std::string::npos) << r.err;
    }
}

// The same question in each frame: a catalogue run keeps the instruction frame whatever the
// model carries; "-ps model" takes the model's template, and falls back where it has none.
TEST(RunnerModels, PromptStyleFramesTheQuestion) {
    struct Row {
        const char *name;
        const char *fixture;
        std::vector<std::string> style;
        bool framed_by_model;
        const char *log_line;
    };
    const std::vector<Row> rows = {
        {"catalogue", "qwen-choice", {}, false, nullptr},
        {"instruction asked", "custom-chat", {"-ps", "instruction"}, false, nullptr},
        {"model template", "custom-chat", {"-ps", "model"}, true, "main: questions framed by the model's chat template"},
        {"no template", "custom-plain", {"-ps", "model"}, false,
         "main: warning: the model has no chat template llama.cpp can apply; the instruction frame is used"},
    };
    int instruction_prompt_tokens = -1;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Install inst;
        inst.questions(kSet);
        std::vector<std::string> args{"-m", model_fixture(row.fixture), "-qi", "12", "-ef", inst.file("r.json")};
        args.insert(args.end(), row.style.begin(), row.style.end());
        const RunResult r = run_runner(inst, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("B. Paris the and for [正确V]\n"), std::string::npos) << r.out;
        const json j = result_line(inst.file("r.json"));
        EXPECT_EQ(j.contains("prompt_style"), row.framed_by_model);
        if (row.framed_by_model) {
            EXPECT_EQ(j["prompt_style"], "model");
            // <|im_start|>system\n ... <|im_end|>\n around the same six words of the prompt.
            EXPECT_GT(j["n_prompt_tokens"].get<int>(), instruction_prompt_tokens);
        } else {
            if (instruction_prompt_tokens < 0) instruction_prompt_tokens = j["n_prompt_tokens"].get<int>();
            EXPECT_EQ(j["n_prompt_tokens"], instruction_prompt_tokens);
        }
        EXPECT_EQ(j["correct"], "Yes");
        if (row.log_line) {
            EXPECT_NE(read_file(inst.file("llama.log")).find(row.log_line), std::string::npos);
        }
    }
    Install inst;
    const RunResult bad = run_runner(inst, {"-qi", "12", "-ps", "jinja"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("error: invalid value for -ps: 'jinja' (expected instruction or model)"), std::string::npos)
        << bad.err;
}

}  // namespace
