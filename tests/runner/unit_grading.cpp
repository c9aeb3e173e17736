/*
 * Checks the grading functions: the verdict on choice answers, the word count, the character
 * similarity, the length deviation, and the measures that combine the last three for overview
 * questions. Two tables drive parameterised tests, one test per row, while the other tests call
 * the functions directly with hand-computed results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "grading.h"

namespace {

Question choice(const std::string &reference) {
    Question q;
    q.type = QuestionType::Choice;
    q.answer = reference;
    return q;
}

// The name becomes part of the test name, so it must be unique in the table and use only letters,
// digits and underscores.
struct JudgeCase {
    const char *name;
    const char *reference;
    const char *answer;
    bool correct;
};

// The expected verdicts fit one rule: skip leading ASCII whitespace, then compare the first
// character with the reference. "  B. Paris" starts with B and passes, "The answer is B" starts
// with T and fails. An empty reference accepts the answer, and the two-byte no-break space is not
// skipped.
const JudgeCase kJudgeCases[] = {
    {"bare_letter", "B", "B", true},
    {"padded_sentence", "B", "  B. Paris\n", true},
    {"paren", "B", "B) because", true},
    {"later_in_text", "B", "The answer is B", false},
    {"lower_case", "B", "b", false},
    {"full_width_letter", "A", "\xEF\xBC\xA1 is it", false},
    {"empty_reference", "", "anything", true},
    {"all_whitespace_kinds", "C", "\t\v\f\r\n C\r\n", true},
    {"high_bytes_not_space", "C", "\xC2\xA0" "C", false},
    {"empty_answer", "B", "", false},
};

class JudgeChoice : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeChoice, Verdict) {
    const JudgeCase &c = GetParam();
    EXPECT_EQ(judge_choice(choice(c.reference), c.answer), c.correct) << c.answer;
}

INSTANTIATE_TEST_SUITE_P(Table, JudgeChoice, ::testing::ValuesIn(kJudgeCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(CountWords, UnitsMinusLineFeeds) {
    EXPECT_EQ(count_words("\n"), 0);
    // Two Chinese characters, a space, five letters, CR and LF make ten units; taking off the line
    // feed leaves 9.
    EXPECT_EQ(count_words("你好 world\r\n"), 9);
    EXPECT_EQ(count_words(""), 0);
    EXPECT_EQ(count_words("a\U0001F600b"), 4);  // outside the basic plane: two units
    // The explicit length 5 keeps the embedded zero byte in the string, and counting ends there.
    EXPECT_EQ(count_words(std::string("ab\0cd", 5)), 2);
    EXPECT_EQ(count_words("a\xE4\xBD"), 2);     // cut sequence: one replacement unit
    EXPECT_EQ(count_words("\xFF\xFE"), 2);
}

TEST(CharCosine, Measures) {
    EXPECT_NEAR(char_cosine_similarity("天气很好", "好很气天"), 1.0, 1e-12);
    // The character counts are (2,1) and (1,2): the dot product is 4 and each norm is the root of
    // 5, hence 4/5.
    EXPECT_NEAR(char_cosine_similarity("天天气", "天气气"), 4.0 / 5.0, 1e-12);
    // -1 marks a side without any counted character, which differs from the 0 of a conversion
    // error.
    EXPECT_EQ(char_cosine_similarity("hello", "天气"), -1.0);
    EXPECT_EQ(char_cosine_similarity("天气", "no cjk at all"), -1.0);
    // U+9FA6 lies just past the counted range.
    EXPECT_EQ(char_cosine_similarity("\xE9\xBE\xA6", "\xE9\xBE\xA6"), -1.0);
}

TEST(CharCosine, TransCodeErrorGivesZero) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(char_cosine_similarity("天气", "天气\U0001F600"), 0.0);
    EXPECT_EQ(char_cosine_similarity("天\xE5\xA4", "天"), 0.0);   // cut three-byte sequence
    EXPECT_EQ(char_cosine_similarity("\xC3", "天"), 0.0);         // cut two-byte sequence
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TransCode Error\nTransCode Error\nTransCode Error\n");
}

struct DeviationCase {
    const char *name;
    int q, w, max, min;
    double expected;
};

// Below min the result is the shortfall over min: (100 - 50) / 100 = 0.5. Above max it is the
// excess over q - max: (650 - 300) / (1000 - 300) = 0.5. Values above 1 are capped, a zero divisor
// gives 1, and a question shorter than max yields a negative value, as in (400 - 300) / (200 -
// 300) = -1.
const DeviationCase kDeviationCases[] = {
    {"inside", 1000, 200, 300, 100, 0.0},   {"short", 1000, 50, 300, 100, 0.5},
    {"long", 1000, 650, 300, 100, 0.5},     {"capped", 1000, 2000, 300, 100, 1.0},
    {"q_equals_max", 300, 301, 300, 100, 1.0}, {"q_below_max", 200, 400, 300, 100, -1.0},
    {"at_limits", 1000, 300, 300, 100, 0.0},
    // Extremes of a question set: the differences overflow 32 bits, never a double.
    {"int32_max_question", INT32_MAX, 5, -10, 0, 15.0 / (2147483647.0 + 10.0)},
    {"max_at_int32_min", INT32_MIN, 10, INT32_MIN, INT32_MIN, 1.0},
    {"min_at_int32_max", 1000, 0, INT32_MAX, INT32_MAX, 1.0},
    {"max_int32_min_question_above", 0, 10, INT32_MIN, 0, 1.0},
    {"zero_min_negative_words", 1000, -1, 300, 0, 1.0},
};

class LengthDeviation : public ::testing::TestWithParam<DeviationCase> {};

TEST_P(LengthDeviation, Value) {
    const DeviationCase &c = GetParam();
    const double d = length_deviation(c.q, c.w, c.max, c.min);
    EXPECT_TRUE(std::isfinite(d));
    EXPECT_DOUBLE_EQ(d, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LengthDeviation, ::testing::ValuesIn(kDeviationCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(OverviewMeasures, ZerosForChoiceAndEmptyAnswer) {
    Question c = choice("B");
    c.bot_answer = "天气很好";
    const OverviewMeasures m = overview_measures(c);
    EXPECT_EQ(m.words, 0);
    EXPECT_EQ(m.similarity, 0);
    EXPECT_EQ(m.deviation, 0);

    Question o;
    o.type = QuestionType::Overview;
    o.question = "天气很好";
    const OverviewMeasures e = overview_measures(o);
    EXPECT_EQ(e.words + e.similarity + e.deviation, 0);
}

TEST(OverviewMeasures, OverviewAnswer) {
    Question o;
    o.type = QuestionType::Overview;
    o.question = "今天天气很好";
    o.bot_answer = "hello";  // no CJK: similarity -1, reported as 0
    o.question_words = 1000;
    o.deviation_maxlimit = 300;
    o.deviation_minlimit = 10;
    const OverviewMeasures m = overview_measures(o);
    EXPECT_EQ(m.words, 5);
    EXPECT_EQ(m.similarity, 0);
    // Five words against a minimum of 10 give (10 - 5) / 10.
    EXPECT_DOUBLE_EQ(m.deviation, 0.5);
}

}  // namespace
