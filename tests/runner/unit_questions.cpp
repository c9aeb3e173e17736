/*
 * Tests two ways of reading questions: parse_question_line for a single line split at `#`, and
 * load_question_set for a sealed JSON document in a file. The file tests write their input into a
 * fresh TempDir, run the loader through load, and compare its result, the list it filled and the
 * text it wrote to stderr. Failures and number ranges are driven by tables, so a new case there is
 * a new row. The number tests edit one member of a valid element, so that member alone decides the
 * outcome.
 */
#include <gtest/gtest.h>

#include "questions.h"
#include "testutil.h"
#include "crypto/sealedtext.h"

namespace {

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct LineCase {
    const char *name;
    const char *line;
    int index;
    const char *answer;
    const char *question;
};

// Three fields are read as answer, index, question, and two as index, question. "7#" and the
// four-field line come back with all defaults, so "7#" gives index 0 and not 7. A bad index alone
// does not discard the line: "x#Q" keeps question "Q" with index 0.
const LineCase kLineCases[] = {
    {"three_fields", "B#7#Which planet", 7, "B", "Which planet"},
    {"two_fields", "7#Which planet", 7, "", "Which planet"},
    {"trailing_separator", "7#", 0, "", ""},
    {"empty_middle", "a##b", 0, "a", "b"},
    {"leading_empty", "#7", 0, "", "7"},
    {"four_fields", "a#1#b#c", 0, "", ""},
    {"index_not_number", "x#Q", 0, "", "Q"},
};

class QuestionLine : public ::testing::TestWithParam<LineCase> {};

// A line has no field for type or prompt, so each row expects Choice and an empty prompt, even
// where the line was not understood.
TEST_P(QuestionLine, Fields) {
    const LineCase &c = GetParam();
    const Question q = parse_question_line(c.line);
    EXPECT_EQ(q.index, c.index);
    EXPECT_EQ(q.answer, c.answer);
    EXPECT_EQ(q.question, c.question);
    EXPECT_EQ(q.type, QuestionType::Choice);
    EXPECT_TRUE(q.prompt.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, QuestionLine, ::testing::ValuesIn(kLineCases),
                         [](const auto &p) { return std::string(p.param.name); });

// Index 5 occurs twice with different answers, which lets a test tell which element was picked.
// The last element has no "answer" key and must still load.
const char *const kDoc = R"({"version":"v7","questions":[
 {"index":5,"type":"choice","answer":"B","prompt":"P1","question":"Q1"},
 {"index":3,"type":"overview","prompt":"P2","question":"天气","question_words":1000,"answer_words":60,
  "deviation_maxlimit":300,"deviation_minlimit":100},
 {"index":5,"type":"choice","answer":"C","prompt":"P3","question":"Q3"},
 {"index":9,"type":"Choice","prompt":"P4","question":"Q4"}]})";

struct Loaded {
    bool ok;
    std::vector<Question> list;
    std::string err;
};

// The capture must be ended before another begins, because GoogleTest allows one stderr capturer
// at a time. Taking the text here also keeps expected error messages out of the test output.
Loaded load(const std::string &path, int id) {
    Loaded l;
    testing::internal::CaptureStderr();
    l.ok = load_question_set(path, id, l.list);
    l.err = testing::internal::GetCapturedStderr();
    return l;
}

TEST(QuestionSet, SelectsByIndex) {
    TempDir dir;
    write_sealed(dir.file("q.dat"), kDoc);

    // Id 0 asks for the whole set, in document order, including both elements with index 5.
    Loaded all = load(dir.file("q.dat"), 0);
    ASSERT_TRUE(all.ok);
    ASSERT_EQ(all.list.size(), 4u);
    EXPECT_EQ(all.list[1].type, QuestionType::Overview);
    EXPECT_EQ(all.list[1].question_words, 1000);
    EXPECT_EQ(all.list[1].deviation_minlimit, 100);
    EXPECT_EQ(all.list[1].version, "v7");
    EXPECT_EQ(all.list[3].type, QuestionType::Choice);  // "Choice" is a type the runner does not know
    EXPECT_EQ(all.list[3].answer, "");

    Loaded five = load(dir.file("q.dat"), 5);
    ASSERT_EQ(five.list.size(), 1u);
    EXPECT_EQ(five.list[0].answer, "B");  // the first of two with that index

    // An id that matches nothing is a success with an empty list, so a caller has to look at the
    // list as well as the result.
    Loaded none = load(dir.file("q.dat"), 42);
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.list.empty());
}

// The ok member is needed because two of the rows are odd documents that load successfully with no
// questions.
struct BadFile {
    const char *name;
    std::string content;  // written as is
    bool ok;
    const char *message;  // start of stderr
};

// Called while the parameter table is built, before any test body runs. Rows using it get past
// decoding, so what they test is the JSON inside.
std::string sealed(const std::string &json) { return encrypt_text(json).value(); }

class QuestionSetFailure : public ::testing::TestWithParam<BadFile> {};

TEST_P(QuestionSetFailure, Reported) {
    const BadFile &c = GetParam();
    TempDir dir;
    write_file(dir.file("q.dat"), c.content);
    const Loaded l = load(dir.file("q.dat"), 0);
    EXPECT_EQ(l.ok, c.ok);
    EXPECT_TRUE(l.list.empty());
    // With start position 0, rfind matches only at the beginning, so this is a prefix test that
    // leaves the rest of the library's message free. An empty message matches any text.
    EXPECT_EQ(l.err.rfind(c.message, 0), 0u) << l.err;
}

// The first three rows fail in decoding, before any JSON is read. The others decode, and the
// exception family tells the cause: parse_error for bad syntax, type_error for a wrong type,
// out_of_range for an absent key. A root array or a "questions" object counts as an empty set.
INSTANTIATE_TEST_SUITE_P(
    Table, QuestionSetFailure,
    ::testing::Values(
        BadFile{"trailing_line_break", sealed(kDoc) + "\n", false, "error: failed to decode file!"},
        BadFile{"upper_case_check_digit", "A" + sealed(kDoc).substr(1), false, "error: failed to decode file!"},
        BadFile{"no_ciphertext", "012345678", false, "error: failed to decode file!"},
        BadFile{"syntax_error", sealed("{\"version\":\"1\",}"), false, "[json.exception.parse_error"},
        BadFile{"comment", sealed("{/*c*/\"version\":\"1\",\"questions\":[]}"), false, "[json.exception.parse_error"},
        BadFile{"wrong_type", sealed(R"({"version":"1","questions":[{"index":"5","type":"choice","prompt":"","question":""}]})"),
                false, "[json.exception.type_error"},
        BadFile{"element_not_object", sealed(R"({"version":"1","questions":[7]})"), false, "[json.exception.type_error"},
        BadFile{"missing_question_key", sealed(R"({"version":"1","questions":[{"index":1,"type":"choice","prompt":""}]})"),
                false, "[json.exception.out_of_range"},
        BadFile{"missing_version", sealed(R"({"questions":[]})"), false, "[json.exception.out_of_range"},
        BadFile{"root_array", sealed("[1,2]"), true, ""},
        BadFile{"questions_not_array", sealed(R"({"version":"1","questions":{}})"), true, ""}),
    [](const auto &p) { return std::string(p.param.name); });

// Integers of an element must be whole and fit 32 bits; anything else makes the element malformed.
struct NumberCase {
    const char *name;
    // Must be a member of the element text in the test and a name that field knows.
    const char *key;
    const char *literal;  // written into the element as is
    const char *message;  // start of stderr; "" when the value is taken
    // Compared only when message is empty; the 0 in the failing rows is a filler.
    int32_t value;
};

// 4294967297 is 2^32 + 1, so cutting it to 32 bits would give a plausible index 1. In the same way
// -0.5 would be truncated to 0. 7.0 is accepted because nothing is lost in converting it.
const NumberCase kNumberCases[] = {
    {"int32_max", "index", "2147483647", "", INT32_MAX},
    {"int32_min", "question_words", "-2147483648", "", INT32_MIN},
    {"whole_float", "deviation_maxlimit", "7.0", "", 7},
    {"above_32_bits_wraps_to_1", "index", "4294967297", "[json.exception.out_of_range.406]", 0},
    {"int32_max_plus_one", "answer_words", "2147483648", "[json.exception.out_of_range.406]", 0},
    {"below_int32_min", "deviation_minlimit", "-2147483649", "[json.exception.out_of_range.406]", 0},
    {"fraction", "index", "1.9", "[json.exception.type_error.302]", 0},
    {"negative_fraction", "answer_words", "-0.5", "[json.exception.type_error.302]", 0},
    {"huge_float", "deviation_maxlimit", "1e300", "[json.exception.out_of_range.406]", 0},
};

// A key not named above the last line yields deviation_minlimit, so a new number member needs its
// own branch here.
int32_t field(const Question &q, const std::string &key) {
    if (key == "index") return q.index;
    if (key == "question_words") return q.question_words;
    if (key == "answer_words") return q.answer_words;
    if (key == "deviation_maxlimit") return q.deviation_maxlimit;
    return q.deviation_minlimit;
}

class QuestionNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(QuestionNumber, WholeAndWithin32Bits) {
    const NumberCase &c = GetParam();
    std::string element = R"({"index":1,"type":"overview","prompt":"P","question":"Q","question_words":1000,)"
                          R"("answer_words":60,"deviation_maxlimit":300,"deviation_minlimit":100})";
    // The quotes and the colon make the search hit the member name itself and put the end of the
    // match right where the value starts.
    const std::string key = std::string("\"") + c.key + "\":";
    const size_t at = element.find(key) + key.size();
    // Replaces the old value up to the next comma or brace. For "index" that is the single
    // character 1; deviation_minlimit is the last member, so its value ends at the brace.
    element.replace(at, element.find_first_of(",}", at) - at, c.literal);
    TempDir dir;
    write_sealed(dir.file("q.dat"), R"({"version":"1","questions":[)" + element + "]}");
    if (*c.message == '\0') {
        const Loaded l = load(dir.file("q.dat"), 0);
        ASSERT_TRUE(l.ok) << l.err;
        ASSERT_EQ(l.list.size(), 1u);
        EXPECT_EQ(field(l.list[0], c.key), c.value);
        return;
    }
    // By id 0 every element is read; by id 1 a wrapped index must not be picked either.
    for (const int id : {0, 1}) {
        const Loaded l = load(dir.file("q.dat"), id);
        EXPECT_FALSE(l.ok);
        EXPECT_TRUE(l.list.empty());
        EXPECT_EQ(l.err.rfind(c.message, 0), 0u) << l.err;
        // The message must also name the member at fault, so that a user can find it in the
        // document.
        EXPECT_NE(l.err.find(c.key), std::string::npos) << l.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, QuestionNumber, ::testing::ValuesIn(kNumberCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(QuestionSet, ChangedNonceGivesGarbage) {
    TempDir dir;
    // A fixed nonce: with a random one, about one garbage text in a few thousand happens to
    // be valid JSON (a digit, then a zero byte) and the test failed now and then.
    std::string s = encrypt_text_with_nonce(kDoc, "0123abcd").value();
    // The changed text still decodes, but to garbage, so the error comes from the JSON parser and
    // not from the decoding step.
    s[3] = '0';
    write_file(dir.file("q.dat"), s);
    const Loaded l = load(dir.file("q.dat"), 0);
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.err.rfind("[json.exception.parse_error", 0), 0u) << l.err;
}

TEST(QuestionSet, MissingFile) {
    const Loaded l = load("/nonexistent/questions.dat", 1);
    EXPECT_FALSE(l.ok);
    // Compared whole, line break included, since this message is the loader's own and not the JSON
    // library's.
    EXPECT_EQ(l.err, "error: failed to open file '/nonexistent/questions.dat'\n");
}

}  // namespace
