/*
 * Reports a finished run to a desktop window as raw binary records. report_run logs the score,
 * then sends the device attribution and after it the progress record, which make_progress_record
 * builds from the first question and the run's timings. Both senders look the window up anew and
 * return false when there is none; report_run ignores that, so a run without a receiver still ends
 * normally.
 */
#include "progress.h"

#include <cstring>

#include "grading.h"
#include "platform/copydata.h"
#include "platform/process.h"
#include "util/log.h"

namespace {
constexpr uint64_t kSenderParam = 12;
const char *const kDesktopProcess = "zyntradesk";
const char *const kWindowTitle = "MainWindow";
const char *const kWindowClass = "Qt622dQWindowIcon";
}  // namespace

ProgressRecord make_progress_record(const RunState &state, int64_t total_ms) {
    ProgressRecord r;
    // Clears the padding between fields too, since the record is sent as plain bytes.
    memset(&r, 0, sizeof r);
    if (state.question_list.empty()) return r;
    const Question &q = state.question_list.front();
    const OverviewMeasures m = overview_measures(q);
    const RunTimings &t = state.timings;
    r.plat = state.target.plat;
    r.token = state.target.token;
    r.type = kProgressRecordTypeQuestion;
    r.qid = q.index;
    r.qtype = static_cast<int32_t>(q.type);
    // Stays 0 for an overview, which is described by the three measures further down instead.
    r.correct = (q.type == QuestionType::Choice && q.correct) ? 1 : 0;
    r.n_tokens_prompt = state.n_prompt_tokens;
    r.n_tokens_instruct = state.n_instruct_tokens;
    r.n_tokens_output = state.output_piece_count;
    // Counts the tokens evaluated, prompt plus generation, and not the sum of the three fields
    // above.
    r.n_tokens_total = t.n_p_eval + t.n_eval;
    r.t_load_ms = t.t_load_ms;
    r.t_predict_ms = t.t_end_ms - t.t_start_ms;
    r.t_total_ms = static_cast<int32_t>(total_ms);
    r.n_p_eval = t.n_p_eval;
    r.t_p_eval_ms = t.t_p_eval_ms;
    r.n_eval = t.n_eval;
    r.t_eval_ms = t.t_eval_ms;
    r.n_sample = t.n_sample;
    r.t_sample_ms = t.t_sample_ms;
    r.n_words_output = m.words;
    r.overview_cosine_similarity = m.similarity;
    r.overview_deviation = m.deviation;
    set_record_answer(r, q.bot_answer);
    return r;
}

// An explicit window handle wins, then the given process id, then the first process found by name.
// The handle is returned unchecked, so callers test it with is_window.
std::optional<uint32_t> find_desktop_window(const ReportTarget &target) {
    if (target.window != 0) return target.window;
    long pid = static_cast<long>(target.pid);
    if (pid == 0) {
        const auto pids = platform::find_processes_by_name(kDesktopProcess);
        if (pids.empty()) return std::nullopt;
        pid = pids.front();
    }
    return copydata::find_window(pid, kWindowTitle, kWindowClass);
}

// True means that a window was there and the send was tried; the outcome of the send itself is not
// passed on, unlike in send_device_attribution.
bool send_progress_record(ProgressRecord &record, const ReportTarget &target) {
    const auto handle = find_desktop_window(target);
    if (!handle || !copydata::is_window(*handle)) return false;
    // The target's values replace whatever the caller left in the record.
    record.plat = target.plat;
    record.token = target.token;
    memset(record.reserved0, 0, sizeof record.reserved0);
    record.type = kProgressRecordTypeQuestion;
    // A stopped receiver costs a bounded wait, never a hang.
    copydata::send(*handle, kSenderParam, 0, &record, sizeof record);
    return true;
}

bool send_device_attribution(const DeviceAttribution &attribution, const ReportTarget &target) {
    const auto handle = find_desktop_window(target);
    if (!handle || !copydata::is_window(*handle)) return false;
    DeviceAttributionRecord record = encode_device_attribution(attribution);
    record.plat = target.plat;
    // The tag tells this record from a progress record, which goes out with 0 in its place.
    return copydata::send(*handle, kSenderParam, kDeviceAttributionDataTag, &record, sizeof record);
}

void report_run(const RunState &state, int64_t total_ms) {
    if (state.question_list.empty()) return;
    log_write_echo("questions: %d/%d\n", state.correct_count, static_cast<int>(state.question_list.size()));
    log_write_echo("score: %d\n", state.correct_count);
    // Before the record: the receiver scores when the record arrives and needs to know by then.
    // A receiver that missed it still gets the record.
    if (state.attributed) send_device_attribution(state.attribution, state.target);
    ProgressRecord record = make_progress_record(state, total_ms);
    send_progress_record(record, state.target);
}
