/*
 * Turns a workload's figures into a fixed block of bytes and back, and supplies the short texts
 * for kinds and step states. Encoding clears the block and then copies field by field. Decoding
 * checks tag, size, magic, version, kind, step count and each step's status, so a caller gets a
 * whole result or nothing.
 */
#include "record/workloadrecord.h"

#include <algorithm>
#include <cstring>

// The empty text doubles as the mark of an unknown kind, which decode_workload_record tests for.
const char *workload_name(WorkloadKind kind) {
    switch (kind) {
    case WorkloadKind::LongContext: return "long-context";
    case WorkloadKind::LongAnswer: return "long-answer";
    case WorkloadKind::Concurrent: return "concurrent";
    }
    return "";
}

std::optional<WorkloadKind> workload_kind(const std::string &name) {
    // Compares against workload_name, so each spelling stands in one place; a new kind must join
    // this list too, or its name is not found.
    for (WorkloadKind k : {WorkloadKind::LongContext, WorkloadKind::LongAnswer, WorkloadKind::Concurrent})
        if (name == workload_name(k)) return k;
    return std::nullopt;
}

const char *workload_status_name(WorkloadStatus status) {
    switch (status) {
    case WorkloadStatus::Measured: return "measured";
    case WorkloadStatus::ContextTooShort: return "context";
    case WorkloadStatus::OutOfMemory: return "memory";
    case WorkloadStatus::Failed: return "failed";
    }
    return "failed";
}

std::string workload_step_reason(const WorkloadStep &step) {
    switch (step.status) {
    case WorkloadStatus::Measured: return {};
    case WorkloadStatus::ContextTooShort:
        return "the model's context holds " + std::to_string(step.limit) + " tokens, fewer than the step needs";
    case WorkloadStatus::OutOfMemory:
        return "a context of " + std::to_string(step.limit) + " tokens does not fit in memory";
    case WorkloadStatus::Failed: return "a decode failed";
    }
    return "a decode failed";
}

WorkloadRecord encode_workload_record(const WorkloadFigures &f) {
    WorkloadRecord r;
    // Reserved bytes, unused steps and the tail of the version text go out as zeros instead of
    // leftover stack contents.
    memset(&r, 0, sizeof r);
    r.magic = kWorkloadRecordMagic;
    r.version = kWorkloadRecordVersion;
    r.kind = static_cast<int32_t>(f.kind);
    r.plat = f.plat;
    r.token = f.token;
    const size_t n = std::min(f.steps.size(), kWorkloadRecordSteps);
    r.n_steps = static_cast<int32_t>(n);
    // Leaves one byte for the zero: of a 40-character version, 31 characters are copied into the
    // 32-byte field.
    const size_t tv = std::min(f.table_version.size(), sizeof r.table_version - 1);
    memcpy(r.table_version, f.table_version.data(), tv);
    for (size_t i = 0; i < n; ++i) {
        const WorkloadStep &s = f.steps[i];
        WorkloadRecordStep &w = r.steps[i];
        w.param = s.param;
        w.status = static_cast<int32_t>(s.status);
        w.n_prompt = s.n_prompt;
        w.n_gen = s.n_gen;
        w.ttft_ms = s.ttft_ms;
        w.t_prompt_ms = s.t_prompt_ms;
        w.t_gen_ms = s.t_gen_ms;
        w.prompt_tps = s.prompt_tps;
        w.gen_tps = s.gen_tps;
        w.per_seq_tps = s.per_seq_tps;
        memcpy(w.quarter_tps, s.quarter_tps, sizeof w.quarter_tps);
        w.limit = s.limit;
    }
    return r;
}

std::optional<WorkloadFigures> decode_workload_record(uint64_t data_tag, const void *data, size_t size) {
    if (data_tag != kWorkloadDataTag || size != kWorkloadRecordSize || !data) return std::nullopt;
    WorkloadRecord r;
    // Copied rather than cast in place, because the received bytes need not be aligned for the
    // struct.
    memcpy(&r, data, sizeof r);
    if (r.magic != kWorkloadRecordMagic || r.version != kWorkloadRecordVersion) return std::nullopt;
    const auto kind = static_cast<WorkloadKind>(r.kind);
    if (workload_name(kind)[0] == '\0') return std::nullopt;
    // Keeps the loop below inside the array: 0 to 8 pass, -1 and 9 are refused.
    if (r.n_steps < 0 || static_cast<size_t>(r.n_steps) > kWorkloadRecordSteps) return std::nullopt;
    WorkloadFigures f;
    f.kind = kind;
    f.plat = r.plat;
    f.token = r.token;
    // The length stops at 31 even when the sender left no zero in the field.
    f.table_version = std::string(r.table_version, strnlen(r.table_version, sizeof r.table_version - 1));
    for (int32_t i = 0; i < r.n_steps; ++i) {
        const WorkloadRecordStep &w = r.steps[i];
        // Relies on the states being numbered without gaps from 0 to Failed; one unknown state,
        // such as 4, discards the whole record.
        if (w.status < 0 || w.status > static_cast<int32_t>(WorkloadStatus::Failed)) return std::nullopt;
        WorkloadStep s;
        s.param = w.param;
        s.status = static_cast<WorkloadStatus>(w.status);
        s.n_prompt = w.n_prompt;
        s.n_gen = w.n_gen;
        s.ttft_ms = w.ttft_ms;
        s.t_prompt_ms = w.t_prompt_ms;
        s.t_gen_ms = w.t_gen_ms;
        s.prompt_tps = w.prompt_tps;
        s.gen_tps = w.gen_tps;
        s.per_seq_tps = w.per_seq_tps;
        memcpy(s.quarter_tps, w.quarter_tps, sizeof s.quarter_tps);
        s.limit = w.limit;
        f.steps.push_back(s);
    }
    return f;
}
