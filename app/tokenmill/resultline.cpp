/*
 * Turns the finished run's state into one JSON object and appends it to a text file. Building only
 * reads the state, so grading, timings and the release time have to be in place first. Appending
 * knows nothing of JSON: it takes the finished text, adds the separator and cuts the file back
 * when the write fails. The two share no state; a string is all that can pass between them.
 */
#include "resultline.h"

#include <cstdio>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "grading.h"

using nlohmann::json;

std::string build_result_json(const RunState &state, int64_t total_ms) {
    if (state.question_list.empty()) return {};
    const Question &q = state.question_list.front();
    const OverviewMeasures m = overview_measures(q);
    const RunTimings &t = state.timings;
    const RunSettings &s = state.settings;
    const bool choice = q.type == QuestionType::Choice;

    // Zero counts or times give non-finite ratios, which the serialiser writes as null.
    json j;
    // The object sorts its keys by name, so the order of these assignments does not shape the
    // line. An overview question gets neither of these two keys.
    if (choice) {
        j["answer"] = q.answer;
        j["correct"] = q.correct ? "Yes" : "No";
    }
    j["answer_words"] = q.answer_words;
    j["backend"] = state.attribution.backend;
    j["bot_answer"] = q.bot_answer;
    j["deviation_maxlimit"] = q.deviation_maxlimit;
    j["deviation_minlimit"] = q.deviation_minlimit;
    j["device_name"] = state.attribution.device_name;
    j["model"] = s.model_path;
    // With 500 ms over 20 evaluations this gives 25 ms each, and n_eval_per_second below gives
    // 1000 / 500 * 20 = 40.
    j["ms_per_eval"] = t.t_eval_ms / t.n_eval;
    j["ms_per_p_eval"] = t.t_p_eval_ms / t.n_p_eval;
    j["ms_per_sample"] = t.t_sample_ms / t.n_sample;
    j["n_batch"] = s.n_batch;
    j["n_ctx"] = s.n_ctx;
    j["n_ctx_train"] = state.n_ctx_train;
    j["n_eval"] = t.n_eval;
    j["n_gpu_layers"] = state.attribution.n_gpu_layers;
    j["n_eval_per_second"] = 1000.0 / t.t_eval_ms * t.n_eval;
    j["n_instruct_tokens"] = state.n_instruct_tokens;
    j["n_keep"] = s.n_keep;
    j["n_layers"] = state.attribution.n_layers;
    // echo_tokens counts only sampled pieces that print as non-empty text, so this can be lower
    // than n_sample.
    j["n_output_tokens"] = state.output_piece_count;
    j["n_p_eval"] = t.n_p_eval;
    j["n_p_eval_per_second"] = 1000.0 / t.t_p_eval_ms * t.n_p_eval;
    j["n_predict"] = s.n_predict;
    j["n_prompt_tokens"] = state.n_prompt_tokens;
    j["n_sample"] = t.n_sample;
    j["n_sample_per_second"] = 1000.0 / t.t_sample_ms * t.n_sample;
    j["n_total_tokens"] = t.n_p_eval + t.n_eval;
    j["n_words_output"] = m.words;
    j["overview_cosine_similarity"] = m.similarity;
    j["overview_deviation"] = m.deviation;
    j["platform"] = state.plat_name;
    j["prompt"] = s.prompt;
    // Only a run framed by the model's own template says so: the catalogue runs' line stays as it was.
    if (s.prompt_style == "model") j["prompt_style"] = s.prompt_style;
    j["qid"] = q.index;
    j["qtype"] = choice ? "选择题" : "概述题";
    j["question"] = q.question;
    j["question_file"] = state.options.question_file;
    j["question_words"] = q.question_words;
    j["qver"] = q.version;
    j["seed"] = s.seed;
    if (!s.seed_source.empty()) j["seed_source"] = s.seed_source;
    j["t_eval_ms"] = t.t_eval_ms;
    j["t_load_ms"] = t.t_load_ms;
    j["t_p_eval_ms"] = t.t_p_eval_ms;
    j["t_postrel_ms"] = static_cast<int32_t>(state.release_end_ms - state.session_end_ms);
    j["t_predict_ms"] = t.t_end_ms - t.t_start_ms;
    j["t_preinit_ms"] = state.t_preinit_ms;
    j["t_sample_ms"] = t.t_sample_ms;
    j["t_total_ms"] = static_cast<int32_t>(total_ms);
    // Widening keeps the float's exact value, so 0.8f appears as 0.800000011920929 rather than
    // 0.8.
    j["temp"] = static_cast<double>(s.temp);
    j["top-k"] = s.top_k;
    j["top-p"] = static_cast<double>(s.top_p);

    try {
        return j.dump();
    } catch (const json::type_error &) {
        // An answer cut inside a multi-byte character: keep the line, mark the damage.
        fprintf(stderr, "warning: result line holds text that is not valid UTF-8; invalid bytes written as U+FFFD\n");
        // The first three arguments repeat the defaults, compact on one line; only the error
        // handler differs.
        return j.dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

bool append_result_line(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "ab");
    if (!f) {
        fprintf(stderr, "Failed to open file for writing: %s\n", path.c_str());
        return false;
    }
    // Earlier runs' lines stay whole: a line that cannot be written completely is taken back.
    fseek(f, 0, SEEK_END);
    // The length to return to; -1 when the stream has no position, and then nothing is truncated.
    const long before = ftell(f);
    const std::string line = text + ",\r\n";
    bool ok = fwrite(line.data(), 1, line.size(), f) == line.size();
    // Flushing brings out an error such as a full disk while the file is still open to be cut
    // back. The call stands before ok so that it runs even after a short write.
    ok = fflush(f) == 0 && ok;
    if (!ok && before >= 0 && ftruncate(fileno(f), before) != 0)
        fprintf(stderr, "Failed to take back a partial line: %s\n", path.c_str());
    ok = fclose(f) == 0 && ok;
    if (!ok) fprintf(stderr, "Failed to write file: %s\n", path.c_str());
    return ok;
}
