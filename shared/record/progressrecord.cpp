/*
 * Fills and reads the answer field of the fixed-size record and copies received blocks into one.
 * The writer cuts at a byte limit, perhaps inside a character, and the reader drops that fragment.
 */
#include "record/progressrecord.h"

#include <algorithm>
#include <cstring>

namespace {

// Length without a multi-byte sequence cut off at the end of the bytes.
size_t withoutCutSequence(const char *bytes, size_t n)
{
    // Looks back at most three bytes for one that is not a continuation byte. For 61 E2 82, lead
    // becomes 1; E2 needs three bytes but two remain, so the result is 1.
    size_t lead = n;
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) != 0x80) {
            lead = n - back;
            break;
        }
    }
    // Reached with empty input or three trailing continuation bytes, as at the end of a complete
    // four-byte character; nothing is cut.
    if (lead == n)
        return n;
    const unsigned char c = static_cast<unsigned char>(bytes[lead]);
    const size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return n - lead < need ? lead : n;
}

} // namespace

void set_record_answer(ProgressRecord &record, std::string_view answer)
{
    const size_t n = std::min(answer.size(), kProgressRecordAnswerMax);
    std::memcpy(record.bot_answer, answer.data(), n);
    // Zeroes the whole tail, which ends the text and clears what an earlier, longer answer left.
    std::memset(record.bot_answer + n, 0, sizeof record.bot_answer - n);
}

std::optional<ProgressRecord> decode_progress_record(const void *data, size_t size)
{
    if (!data || size != kProgressRecordSize)
        return std::nullopt;
    ProgressRecord record;
    std::memcpy(&record, data, sizeof record);
    return record;
}

std::string record_answer(const ProgressRecord &record)
{
    const char *answer = record.bot_answer;
    const size_t n = ::strnlen(answer, sizeof record.bot_answer);
    return std::string(answer, withoutCutSequence(answer, n));
}
