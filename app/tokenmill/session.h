// The generation session: prompt, then each question of the list, answers sampled token by
// token and graded at their end-of-generation token; timings kept for the report.
#pragma once

#include <vector>

struct llama_model;
struct llama_context;
struct common_params;
struct RunState;

// 0 after a completed session, 1 after a failure (the driver carries on either way).
int run_session(llama_model *model, llama_context *ctx, common_params &params, RunState &state);

// The batch sizes the session decodes before its first answer, in order: the prompt in
// slices of the batch, then the instruction text around the first question (when there is
// one). For a warm-up that must meet the same kernels the timed prompt will.
std::vector<int> first_question_batches(llama_context *ctx, const common_params &params, const RunState &state);
