// The figures of one extended workload (long context, long answer, several sequences at once)
// that a runner sends beside, never instead of, the 3136-byte ProgressRecord. Its own data tag
// and length keep it apart: a receiver that knows only the record drops it unread, and the
// score never sees these figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class WorkloadKind : int32_t { LongContext = 1, LongAnswer = 2, Concurrent = 3 };

// Why a step of a workload has no figures.
enum class WorkloadStatus : int32_t {
    Measured = 0,
    ContextTooShort = 1,  // the model's trained context cannot hold the step
    OutOfMemory = 2,      // the machine's memory (or the device's) cannot hold its context
    Failed = 3,           // a decode failed
};

// One step: a prompt length (long-context), the answer length (long-answer) or a number
// of sequences decoded together (concurrent).
struct WorkloadStep {
    int32_t param = 0;
    WorkloadStatus status = WorkloadStatus::Measured;
    int32_t n_prompt = 0;  // prompt tokens, all sequences together
    int32_t n_gen = 0;     // generated tokens, all sequences together
    double ttft_ms = 0;    // start of the prompt to the first token of every sequence
    double t_prompt_ms = 0;
    double t_gen_ms = 0;
    double prompt_tps = 0;
    double gen_tps = 0;      // all sequences together
    double per_seq_tps = 0;  // one sequence's own rate
    double quarter_tps[4] = {0, 0, 0, 0};  // long-answer: the rate in each quarter of the answer
    int32_t limit = 0;  // ContextTooShort: the model's context; OutOfMemory: the tokens asked for
};

struct WorkloadFigures {
    WorkloadKind kind = WorkloadKind::LongContext;
    int32_t plat = 0;
    uint32_t token = 0;
    std::string table_version;  // the version of the workload table that defined the steps
    std::vector<WorkloadStep> steps;
};

// "long-context", "long-answer", "concurrent"; empty for a kind this build does not know.
const char *workload_name(WorkloadKind kind);
std::optional<WorkloadKind> workload_kind(const std::string &name);
// "measured", "context", "memory", "failed".
const char *workload_status_name(WorkloadStatus status);
// A sentence for a step that was not run ("the model's context holds 4096 tokens, the step needs 8257").
std::string workload_step_reason(const WorkloadStep &step);

// Wire form, little-endian, version 1.
#pragma pack(push, 1)
struct WorkloadRecordStep {
    int32_t param;           // 0
    int32_t status;          // 4
    int32_t n_prompt;        // 8
    int32_t n_gen;           // 12
    double ttft_ms;          // 16
    double t_prompt_ms;      // 24
    double t_gen_ms;         // 32
    double prompt_tps;       // 40
    double gen_tps;          // 48
    double per_seq_tps;      // 56
    double quarter_tps[4];   // 64
    int32_t limit;           // 96
    uint8_t reserved[4];     // 100
};
struct WorkloadRecord {
    uint32_t magic;             // 0   kWorkloadRecordMagic
    uint32_t version;           // 4   1
    int32_t kind;               // 8   WorkloadKind
    int32_t plat;               // 12  ComputePlat of the runner build
    uint32_t token;             // 16  token option of the run
    int32_t n_steps;            // 20  at most kWorkloadRecordSteps
    uint8_t reserved[8];        // 24
    char table_version[32];     // 32  zero-terminated
    WorkloadRecordStep steps[8];  // 64
};
#pragma pack(pop)

constexpr uint32_t kWorkloadRecordMagic = 0x4C57595Au;  // "ZYWL"
constexpr uint32_t kWorkloadRecordVersion = 1;
constexpr size_t kWorkloadRecordSteps = 8;
constexpr size_t kWorkloadRecordSize = 896;
// The ProgressRecord travels with data tag 0, the device attribution with 1.
constexpr uint64_t kWorkloadDataTag = 2;
static_assert(sizeof(WorkloadRecordStep) == 104);
static_assert(sizeof(WorkloadRecord) == kWorkloadRecordSize);

// Steps past kWorkloadRecordSteps are not sent.
WorkloadRecord encode_workload_record(const WorkloadFigures &figures);
// Nothing unless tag, size, magic and version are the ones above and the kind and step count are known.
std::optional<WorkloadFigures> decode_workload_record(uint64_t data_tag, const void *data, size_t size);
