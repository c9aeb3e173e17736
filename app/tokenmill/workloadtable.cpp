/*
 * Reads the workload table from JSON, picks the steps of a run, and turns the measured figures
 * into a JSON result line and a binary record for a desktop window. The table is checked member by
 * member through small readers, and the first value refused means no table at all. The chosen
 * steps go to WorkloadRunner, whose results come back as WorkloadFigures. Both outputs are built
 * from those figures; the JSON also takes model and device details from RunState, which must be
 * filled by then.
 */
#include "workloadtable.h"

#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>

#include "platform/copydata.h"
#include "progress.h"

using nlohmann::json;

namespace {

// The error texts in read_steps and read_answer spell these limits out as literals, so change both
// together.
constexpr int kMaxStep = 65536;
constexpr int kMaxAnswer = 8192;

// Appends to `out` as it checks, so after a failure `out` may hold the values before the bad one;
// the loader then drops the whole table.
bool read_steps(const json &w, const char *member, std::vector<int> &out, std::string &error) {
    const auto it = w.find(member);
    if (it == w.end() || !it->is_array() || it->empty() || it->size() > kWorkloadRecordSteps) {
        error = std::string("'") + member + "' must be a list of 1 to 8 numbers";
        return false;
    }
    for (const json &v : *it) {
        // The type test comes first because get throws on a non-number, and the loader calls this
        // outside its try block. Reading as long long checks the range before narrowing to int.
        // 4096 passes; 4096.0 is a float to the parser and is refused.
        if (!v.is_number_integer() || v.get<long long>() < 1 || v.get<long long>() > kMaxStep) {
            error = std::string("'") + member + "' holds a value that is not a whole number from 1 to 65536";
            return false;
        }
        out.push_back(v.get<int>());
    }
    return true;
}

bool read_answer(const json &w, int &out, std::string &error) {
    const auto it = w.find("answer_tokens");
    if (it == w.end() || !it->is_number_integer() || it->get<long long>() < 1 || it->get<long long>() > kMaxAnswer) {
        error = "'answer_tokens' must be a whole number from 1 to 8192";
        return false;
    }
    out = it->get<int>();
    return true;
}

bool read_text(const json &w, const char *member, std::string &out, std::string &error) {
    const auto it = w.find(member);
    if (it == w.end() || !it->is_string() || it->get<std::string>().empty()) {
        error = std::string("'") + member + "' must be a text";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// The pointer returned points into `j` and is good only while `j` lives unchanged. The contains
// test must precede the indexing: operator[] on a const object requires the key to exist.
const json *workload(const json &j, const char *name, std::string &error) {
    const auto all = j.find("workloads");
    if (all == j.end() || !all->is_object() || !all->contains(name) || !(*all)[name].is_object()) {
        error = std::string("workload '") + name + "' is missing";
        return nullptr;
    }
    return &(*all)[name];
}

}  // namespace

std::optional<WorkloadTable> load_workload_table(const std::string &path, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open '" + path + "'";
        return std::nullopt;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    json j;
    try {
        j = json::parse(buf.str());
    } catch (const json::exception &e) {
        error = std::string("not JSON: ") + e.what();
        return std::nullopt;
    }
    WorkloadTable t;
    if (!j.is_object() || !read_text(j, "version", t.version, error) || !read_text(j, "text", t.text, error))
        return std::nullopt;
    // Optional, unlike the other members: when absent or not a string, the field keeps its
    // default.
    if (j.contains("language") && j["language"].is_string()) t.language = j["language"].get<std::string>();
    const json *lc = workload(j, "long-context", error);
    if (!lc || !read_steps(*lc, "depths", t.depths, error) ||
        !read_text(*lc, "question", t.context_question, error) || !read_answer(*lc, t.context_answer_tokens, error))
        return std::nullopt;
    const json *la = workload(j, "long-answer", error);
    if (!la || !read_text(*la, "prompt", t.answer_prompt, error) || !read_answer(*la, t.answer_tokens, error))
        return std::nullopt;
    const json *cc = workload(j, "concurrent", error);
    if (!cc || !read_steps(*cc, "sequences", t.sequences, error) ||
        !read_text(*cc, "prompt", t.concurrent_prompt, error) || !read_answer(*cc, t.concurrent_answer_tokens, error))
        return std::nullopt;
    // read_steps admits values up to 65536, so sequence counts get their tighter limit here: 64
    // passes, 65 refuses the table.
    for (int n : t.sequences)
        if (n > 64) {
            error = "'sequences' holds more than 64";
            return std::nullopt;
        }
    return t;
}

std::vector<int> workload_steps(const WorkloadTable &table, WorkloadKind kind, const std::vector<int> &chosen) {
    // Steps given in the options replace the table's list whole, whatever the kind.
    if (!chosen.empty()) return chosen;
    switch (kind) {
    case WorkloadKind::LongContext: return table.depths;
    case WorkloadKind::LongAnswer: return {table.answer_tokens};
    case WorkloadKind::Concurrent: return table.sequences;
    }
    return {};
}

std::string build_workload_json(const WorkloadFigures &f, const RunState &state, int32_t threads) {
    const char *param = f.kind == WorkloadKind::LongContext  ? "prompt_tokens"
                        : f.kind == WorkloadKind::LongAnswer ? "answer_tokens"
                                                             : "sequences";
    // An explicit array, so that a run without steps prints [] and not null.
    json steps = json::array();
    for (const WorkloadStep &s : f.steps) {
        json o;
        o[param] = s.param;
        o["status"] = workload_status_name(s.status);
        if (s.status != WorkloadStatus::Measured) {
            // A step that was not measured carries its reason and no figures, so a reader cannot
            // take a default number for a result.
            o["reason"] = workload_step_reason(s);
            steps.push_back(o);
            continue;
        }
        o["n_prompt"] = s.n_prompt;
        o["n_gen"] = s.n_gen;
        o["ttft_ms"] = s.ttft_ms;
        o["t_prompt_ms"] = s.t_prompt_ms;
        o["t_gen_ms"] = s.t_gen_ms;
        o["prompt_per_second"] = s.prompt_tps;
        o["gen_per_second"] = s.gen_tps;
        // gen_per_second counts all sequences together: 4 sequences of 100 tokens in 2000 ms give
        // 200, and 50 per sequence.
        if (f.kind == WorkloadKind::Concurrent) o["gen_per_second_per_sequence"] = s.per_seq_tps;
        // Quarter ends are rounded down in whole tokens: an answer of 10 is split after tokens 2,
        // 5, 7 and 10.
        if (f.kind == WorkloadKind::LongAnswer)
            o["gen_per_second_quarters"] = {s.quarter_tps[0], s.quarter_tps[1], s.quarter_tps[2], s.quarter_tps[3]};
        steps.push_back(o);
    }
    json j;
    j["workload"] = workload_name(f.kind);
    j["workload_table"] = f.table_version;
    j["record_version"] = kWorkloadRecordVersion;
    j["platform"] = state.plat_name;
    j["backend"] = state.attribution.backend;
    j["device_name"] = state.attribution.device_name;
    j["n_gpu_layers"] = state.attribution.n_gpu_layers;
    j["n_layers"] = state.attribution.n_layers;
    // run_workload sets the model path, batch size and trained context in the state before it
    // calls this.
    j["model"] = state.settings.model_path;
    j["n_batch"] = state.settings.n_batch;
    j["n_ctx_train"] = state.n_ctx_train;
    j["threads"] = threads;
    j["steps"] = steps;
    // Indent -1 keeps the object on one line. Bytes that are not valid UTF-8, as a model path may
    // hold, are replaced; the default handler would throw.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The first parameter every runner message carries.
constexpr uint64_t kWorkloadSenderParam = 12;

bool send_workload_figures(const WorkloadFigures &figures, const ReportTarget &target) {
    const auto handle = find_desktop_window(target);
    if (!handle || !copydata::is_window(*handle)) return false;
    WorkloadRecord record = encode_workload_record(figures);
    // Set after encoding, so the record carries the identity of the target whose window was looked
    // up.
    record.plat = target.plat;
    record.token = target.token;
    // The struct's bytes are sent as they lie in memory, so its layout is the message format and
    // the receiver must agree with any change.
    return copydata::send(*handle, kWorkloadSenderParam, kWorkloadDataTag, &record, sizeof record);
}
