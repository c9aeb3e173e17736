// Process-wide run state of tokenmill. One process serves one run, so nothing here is reset.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "question.h"
#include "record/deviceattribution.h"

// How the questions are put to the model: the benchmark's own instruction frame (the
// catalogue models' prompts), or the chat template the model file carries.
enum class PromptStyle { Instruction, ModelTemplate };

struct RunnerOptions {
    uint32_t pid = 0;
    uint32_t token = 0;
    uint32_t window = 0;
    std::string question_file;
    // The sealed question set named with -qf (the set the desktop loaded); empty: the one
    // shipped beside the runner.
    std::string sealed_question_file;
    std::string export_file;
    int32_t question_id = 0;
    int32_t model_id = 0;
    PromptStyle prompt_style = PromptStyle::Instruction;
    // --workload: an extended workload instead of a question; its table and chosen steps.
    std::string workload;
    std::string workload_table;
    std::vector<int> workload_steps;
};

// The library's timing figures, copied once at the end of a successful session.
struct RunTimings {
    double t_start_ms = 0;
    double t_end_ms = 0;
    double t_load_ms = 0;
    double t_sample_ms = 0;
    double t_p_eval_ms = 0;
    double t_eval_ms = 0;
    int32_t n_sample = 0;
    int32_t n_p_eval = 0;
    int32_t n_eval = 0;
};

// The generation settings in force, as the result line reports them.
struct RunSettings {
    std::string model_path;
    std::string prompt;
    std::string prompt_style;  // "instruction" or "model", what the session used
    int32_t n_batch = 0;
    int32_t n_ctx = 0;
    int32_t n_keep = 0;
    int32_t n_predict = 0;
    uint32_t seed = 0;
    // "question" (derived from the set version and index), "command line" or "time".
    std::string seed_source;
    float temp = 0;
    int32_t top_k = 0;
    float top_p = 0;
};

// Where the progress record goes, copied from the options once they are parsed.
struct ReportTarget {
    int32_t plat = 0;
    uint32_t pid = 0;
    uint32_t window = 0;
    uint32_t token = 0;
};

struct RunState {
    RunnerOptions options;
    bool question_mode = false;
    std::vector<Question> question_list;

    int32_t plat_code = 0;
    std::string plat_name;
    ReportTarget target;
    RunSettings settings;

    int32_t n_ctx_train = 0;
    int32_t n_prompt_tokens = 0;
    int32_t n_instruct_tokens = 0;
    std::string answer_text;
    int32_t output_piece_count = 0;
    int32_t answered_count = 0;
    int32_t correct_count = 0;
    int current_question = -1;  // entry of question_list, -1 before the first is fed
    // Written by the interrupt thread as well as the session loop.
    std::atomic<bool> awaiting_input{false};
    std::atomic<bool> interactive{false};

    RunTimings timings;
    // Where the layers went, known once the model has loaded.
    DeviceAttribution attribution;
    bool attributed = false;
    int32_t t_preinit_ms = 0;
    int32_t session_end_ms = 0;
    int32_t release_end_ms = 0;
};

RunState &run_state();

// Starts the timing base; the first statement of main.
void start_timing_base();
// Whole milliseconds since start_timing_base().
int64_t elapsed_ms();

// Directory of the running executable, with a trailing '/'.
const std::string &exe_dir();

std::string default_question_path();
std::string default_workload_table_path();
std::string default_model_path(int32_t model_id);
