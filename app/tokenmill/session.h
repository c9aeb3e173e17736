// The generation session: prompt, then each question of the list, answers sampled token by
// token and graded at their end-of-generation token; timings kept for the report.
#pragma once

struct llama_model;
struct llama_context;
struct common_params;
struct RunState;

// 0 after a completed session, 1 after a failure (the driver carries on either way).
int run_session(llama_model *model, llama_context *ctx, common_params &params, RunState &state);
