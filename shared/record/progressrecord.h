// The 3136-byte result record a runner sends to the desktop window at the end of a run.
// Little-endian, every reserved byte zero; the layout is a wire format shared by both
// programs, so it is pinned by the offset checks below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#pragma pack(push, 1)
struct ProgressRecord {
    int32_t plat;                       // 0   ComputePlat of the runner build
    uint32_t token;                     // 4   token option of the run
    uint8_t reserved0[8];               // 8
    int32_t type;                       // 16  always 1 (question result)
    int32_t qid;                        // 20
    int32_t qtype;                      // 24  0 choice, 1 overview
    uint8_t correct;                    // 28
    uint8_t reserved1[3];               // 29
    int32_t n_tokens_prompt;            // 32
    int32_t n_tokens_instruct;          // 36
    int32_t n_tokens_output;            // 40
    int32_t n_tokens_total;             // 44
    double t_load_ms;                   // 48
    double t_predict_ms;                // 56
    int32_t t_total_ms;                 // 64
    int32_t n_p_eval;                   // 68
    double t_p_eval_ms;                 // 72
    int32_t n_eval;                     // 80
    uint8_t reserved2[4];               // 84
    double t_eval_ms;                   // 88
    int32_t n_sample;                   // 96
    uint8_t reserved3[4];               // 100
    double t_sample_ms;                 // 104
    int32_t n_words_output;             // 112
    uint8_t reserved4[4];               // 116
    double overview_cosine_similarity;  // 120
    double overview_deviation;          // 128
    char bot_answer[3000];              // 136 UTF-8, at most 2999 bytes then a zero
};
#pragma pack(pop)

constexpr size_t kProgressRecordSize = 3136;
constexpr int32_t kProgressRecordTypeQuestion = 1;
constexpr size_t kProgressRecordAnswerMax = 2999;

static_assert(sizeof(ProgressRecord) == kProgressRecordSize);
static_assert(offsetof(ProgressRecord, type) == 16);
static_assert(offsetof(ProgressRecord, correct) == 28);
static_assert(offsetof(ProgressRecord, n_tokens_prompt) == 32);
static_assert(offsetof(ProgressRecord, t_load_ms) == 48);
static_assert(offsetof(ProgressRecord, t_total_ms) == 64);
static_assert(offsetof(ProgressRecord, t_p_eval_ms) == 72);
static_assert(offsetof(ProgressRecord, t_eval_ms) == 88);
static_assert(offsetof(ProgressRecord, t_sample_ms) == 104);
static_assert(offsetof(ProgressRecord, n_words_output) == 112);
static_assert(offsetof(ProgressRecord, overview_cosine_similarity) == 120);
static_assert(offsetof(ProgressRecord, bot_answer) == 136);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the record is little-endian on the wire");

// The runner's side: the answer's first kProgressRecordAnswerMax bytes, zero-terminated.
void set_record_answer(ProgressRecord &record, std::string_view answer);
// The receiver's side: the block as a record when it has the record's exact size.
std::optional<ProgressRecord> decode_progress_record(const void *data, size_t size);
// The answer up to its zero byte (at most the field), without a multi-byte sequence the
// runner's byte limit cut off at its end.
std::string record_answer(const ProgressRecord &record);
