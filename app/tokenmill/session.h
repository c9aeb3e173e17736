// The generation session: prompt, then each question of the list, answers sampled token by
// token and graded at their end-of-generation token; timings kept for the report.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct llama_model;
struct llama_context;
struct common_params;
struct RunState;

// The text around each question. The instruction frame is the benchmark's own and the
// catalogue models' prompts; a model's chat template gives the others theirs.
struct PromptFrame {
    std::string prompt;       // kept through every context shift
    std::string prefix;       // before each question
    bool prefix_bos = false;  // the prefix is tokenized with the vocabulary's BOS rule
    std::string suffix;       // after each question, up to where the answer starts
    std::string style;        // "instruction" or "model"
};

// The benchmark's instruction frame around `prompt`.
PromptFrame instruction_frame(const std::string &prompt);
// The model's own chat template (through llama.cpp's template function) with `prompt` as
// the system message; empty when the file has no template or llama.cpp does not know it.
std::optional<PromptFrame> model_template_frame(const llama_model *model, const std::string &prompt);

// 0 after a completed session, 1 after a failure (the driver carries on either way).
int run_session(llama_model *model, llama_context *ctx, common_params &params, RunState &state,
                const PromptFrame &frame);

// The batch sizes the session decodes before its first answer, in order: the prompt in
// slices of the batch, then the instruction text around the first question (when there is
// one). For a warm-up that must meet the same kernels the timed prompt will.
std::vector<int> first_question_batches(llama_context *ctx, const common_params &params, const RunState &state,
                                        const PromptFrame &frame);
