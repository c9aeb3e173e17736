// The result record's two ends: the runner's answer limit and the receiver's decode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "record/progressrecord.h"

namespace {

struct AnswerCase {
    const char *name;
    std::string answer; // what the runner had
    std::string text;   // what the receiver reads
};

std::string repeat(const std::string &unit, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += unit;
    return s;
}

class RecordAnswer : public ::testing::TestWithParam<AnswerCase> {};

// At most 2999 bytes are kept, and a character is never split. 1200 three-byte characters (3600
// bytes) come back as 999, or 2997 bytes; with "ab" in front, 2 + 2997 fills the limit exactly.
TEST_P(RecordAnswer, RoundTripKeepsWholeCharacters)
{
    ProgressRecord r{};
    // Filled with 'x' first, since in a zeroed record a terminator that was never written would go
    // unnoticed.
    std::memset(r.bot_answer, 'x', sizeof r.bot_answer);
    set_record_answer(r, GetParam().answer);
    EXPECT_EQ(r.bot_answer[kProgressRecordAnswerMax], '\0');
    const auto decoded = decode_progress_record(&r, sizeof r);
    // An ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(record_answer(*decoded), GetParam().text);
}

// 2999 bytes hold 999 three-byte characters and two bytes of the next.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordAnswer,
    ::testing::Values(AnswerCase{"empty", "", ""}, AnswerCase{"ascii", "B", "B"},
                      AnswerCase{"fits", repeat("\xe4\xbd\xa0", 999), repeat("\xe4\xbd\xa0", 999)},
                      AnswerCase{"cutInsideCharacter", repeat("\xe4\xbd\xa0", 1200), repeat("\xe4\xbd\xa0", 999)},
                      AnswerCase{"cutAtBoundary", "ab" + repeat("\xe4\xbd\xa0", 1200), "ab" + repeat("\xe4\xbd\xa0", 999)},
                      AnswerCase{"longAscii", std::string(4000, 'a'), std::string(2999, 'a')}),
    [](const ::testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

// The size is the only thing that varies over a zeroed record: one byte less is refused, and so is
// 320. A null pointer is refused even with the right size.
TEST(RecordDecode, OnlyTheExactSize)
{
    ProgressRecord r{};
    EXPECT_TRUE(decode_progress_record(&r, kProgressRecordSize).has_value());
    EXPECT_FALSE(decode_progress_record(&r, kProgressRecordSize - 1).has_value());
    EXPECT_FALSE(decode_progress_record(&r, 320).has_value());
    EXPECT_FALSE(decode_progress_record(nullptr, kProgressRecordSize).has_value());
}

// With no zero byte in the field, the reader has to stop at the field's width and not run on into
// whatever follows. The answer is then the full field.
TEST(RecordDecode, AnswerWithoutZeroEndsAtTheField)
{
    ProgressRecord r{};
    std::memset(r.bot_answer, 'z', sizeof r.bot_answer);
    EXPECT_EQ(record_answer(r), std::string(sizeof r.bot_answer, 'z'));
}

} // namespace
