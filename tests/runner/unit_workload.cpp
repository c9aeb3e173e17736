// The workload record's wire form, the workload table and the step list of the command line.
#include <gtest/gtest.h>

#include <cstring>

#include "options.h"
#include "record/progressrecord.h"
#include "record/workloadrecord.h"
#include "testutil.h"
#include "workloadtable.h"

namespace {

// One measured step and one that did not run, so that a single record carries both shapes.
// Quarters 1 and 2 and the first step's status keep their defaults.
WorkloadFigures sample_figures() {
    WorkloadFigures f;
    f.kind = WorkloadKind::LongAnswer;
    f.plat = 5;
    f.token = 0xBEEF;
    f.table_version = "1";
    WorkloadStep s;
    s.param = 1024;
    s.n_prompt = 20;
    s.n_gen = 1024;
    s.ttft_ms = 12.5;
    s.gen_tps = 40.25;
    s.quarter_tps[0] = 44;
    s.quarter_tps[3] = 38.5;
    f.steps.push_back(s);
    WorkloadStep t;
    t.param = 8192;
    t.status = WorkloadStatus::ContextTooShort;
    // The limit is the context size that stopped the step: 8192 tokens were asked for and 4096
    // fit. The reason text takes its number from here.
    t.limit = 4096;
    f.steps.push_back(t);
    return f;
}

// Encodes the sample, decodes the raw bytes under the workload tag and compares. The fractions
// used, such as 12.5 and 38.5, are exact in binary, so the trip cannot round them.
TEST(WorkloadRecord, RoundTripsEveryFigure) {
    const WorkloadRecord r = encode_workload_record(sample_figures());
    const auto back = decode_workload_record(kWorkloadDataTag, &r, sizeof r);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, WorkloadKind::LongAnswer);
    EXPECT_EQ(back->plat, 5);
    EXPECT_EQ(back->token, 0xBEEFu);
    EXPECT_EQ(back->table_version, "1");
    ASSERT_EQ(back->steps.size(), 2u);
    EXPECT_EQ(back->steps[0].n_gen, 1024);
    EXPECT_DOUBLE_EQ(back->steps[0].ttft_ms, 12.5);
    EXPECT_DOUBLE_EQ(back->steps[0].quarter_tps[3], 38.5);
    EXPECT_EQ(back->steps[1].status, WorkloadStatus::ContextTooShort);
    EXPECT_EQ(workload_step_reason(back->steps[1]),
              "the model's context holds 4096 tokens, fewer than the step needs");
}

// Today's record reader takes only a block of the record's exact size: the workload block
// is never mistaken for a scored question, and the workload reader refuses every other block.
TEST(WorkloadRecord, KeptApartFromTheScoredRecord) {
    WorkloadRecord r = encode_workload_record(sample_figures());
    EXPECT_FALSE(decode_progress_record(&r, sizeof r));
    ProgressRecord p;
    // Clears padding as well as fields, so the bytes handed to the reader are all defined.
    memset(&p, 0, sizeof p);
    // Tag 0 is the scored record's own tag. The second call uses the workload tag, so there the
    // refusal must come from the block itself.
    EXPECT_FALSE(decode_workload_record(0, &p, sizeof p));
    EXPECT_FALSE(decode_workload_record(kWorkloadDataTag, &p, sizeof p));
}

// One way to damage a valid record: a different tag, some bytes cut from the reported size, or a
// change to one field. A null spoil leaves the fields as encoded.
struct Damage {
    const char *name;
    uint64_t tag;
    size_t size_cut;
    void (*spoil)(WorkloadRecord &);
};

class WorkloadRecordRefused : public ::testing::TestWithParam<Damage> {};

TEST_P(WorkloadRecordRefused, Refused) {
    WorkloadRecord r = encode_workload_record(sample_figures());
    if (GetParam().spoil) GetParam().spoil(r);
    // Only the reported size shrinks; the buffer behind it stays whole.
    EXPECT_FALSE(decode_workload_record(GetParam().tag, &r, sizeof r - GetParam().size_cut));
}

// Each row breaks one thing in an otherwise valid record, so a refusal can be traced to that
// check. The step count is tried on both sides of its range, 9 and -1, since it bounds how many
// steps are read. The row names become test name suffixes and must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkloadRecordRefused,
    ::testing::Values(Damage{"other_tag", 1, 0, nullptr}, Damage{"short", kWorkloadDataTag, 1, nullptr},
                      Damage{"magic", kWorkloadDataTag, 0, [](WorkloadRecord &r) { r.magic = 0; }},
                      Damage{"version", kWorkloadDataTag, 0, [](WorkloadRecord &r) { r.version = 2; }},
                      Damage{"kind", kWorkloadDataTag, 0, [](WorkloadRecord &r) { r.kind = 9; }},
                      Damage{"steps", kWorkloadDataTag, 0, [](WorkloadRecord &r) { r.n_steps = 9; }},
                      Damage{"negative_steps", kWorkloadDataTag, 0, [](WorkloadRecord &r) { r.n_steps = -1; }},
                      Damage{"status", kWorkloadDataTag, 0, [](WorkloadRecord &r) { r.steps[0].status = 7; }}),
    [](const auto &info) { return std::string(info.param.name); });

// Base text for the refusal rows, which find their piece by exact spelling: changing the spacing
// or numbers here means changing the rows too.
const char *const kTable = R"({"version":"1","text":"文本。","workloads":{
 "long-context":{"depths":[1024,4096,8192],"question":"Q","answer_tokens":64},
 "long-answer":{"prompt":"P","answer_tokens":1024},
 "concurrent":{"sequences":[1,2,4,8],"prompt":"P","answer_tokens":64}}})";

TEST(WorkloadTable, ShippedTableLoads) {
    std::string error;
    const auto t = load_workload_table(ZYNTRA_WORKLOAD_TABLE, error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->depths, (std::vector<int>{1024, 4096, 8192}));
    EXPECT_EQ(t->context_answer_tokens, 64);
    EXPECT_EQ(t->answer_tokens, 1024);
    EXPECT_EQ(t->sequences, (std::vector<int>{1, 2, 4, 8}));
    // An empty list means the table's own steps, which for a long answer is the single answer
    // length, 1024. A list that is given replaces the table's, so {2} stands instead of 1, 2, 4,
    // 8.
    EXPECT_EQ(workload_steps(*t, WorkloadKind::LongAnswer, {}), std::vector<int>{1024});
    EXPECT_EQ(workload_steps(*t, WorkloadKind::Concurrent, {2}), std::vector<int>{2});
}

// Replaces the first occurrence of one piece of the base table by another and names a fragment the
// error must contain.
struct TableCase {
    const char *name;
    const char *from;
    const char *to;
    const char *error;
};

class WorkloadTableRefused : public ::testing::TestWithParam<TableCase> {};

TEST_P(WorkloadTableRefused, NamesTheFault) {
    TempDir dir;
    std::string text = kTable;
    const size_t at = text.find(GetParam().from);
    // Stops a row whose piece is no longer in the base table; without this, replace would throw on
    // the npos position.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, strlen(GetParam().from), GetParam().to);
    write_file(dir.file("w.json"), text);
    std::string error;
    EXPECT_FALSE(load_workload_table(dir.file("w.json"), error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// Rows that remove a key take its comma along, so the text remains valid JSON and the fault is the
// missing key, not the syntax. The answer_tokens row includes the value 1024 because the key
// occurs three times and only the long-answer entry has that number.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkloadTableRefused,
    ::testing::Values(TableCase{"not_json", "{\"version\"", "{version", "not JSON"},
                      TableCase{"no_version", "\"version\":\"1\",", "", "'version'"},
                      TableCase{"zero_depth", "[1024,4096,8192]", "[0]", "'depths'"},
                      TableCase{"too_deep", "[1024,4096,8192]", "[65537]", "'depths'"},
                      TableCase{"fraction", "[1024,4096,8192]", "[10.5]", "'depths'"},
                      TableCase{"nine_steps", "[1,2,4,8]", "[1,2,3,4,5,6,7,8,9]", "'sequences'"},
                      TableCase{"no_answer", ",\"answer_tokens\":1024", "", "'answer_tokens'"},
                      TableCase{"missing_workload", "\"long-answer\"", "\"other\"", "'long-answer' is missing"}),
    [](const auto &info) { return std::string(info.param.name); });

// The whole message is compared here, path included; the runner prints it after its own prefix
// when a run ends on a missing table.
TEST(WorkloadTable, MissingFileIsNamed) {
    std::string error;
    EXPECT_FALSE(load_workload_table("/nonexistent/w.json", error));
    EXPECT_EQ(error, "cannot open '/nonexistent/w.json'");
}

struct StepsCase {
    const char *text;
    // Empty can stand for refusal because no accepted list is empty: even an empty text is
    // refused.
    std::vector<int> steps;  // empty: refused
};

class StepList : public ::testing::TestWithParam<StepsCase> {};

TEST_P(StepList, Parses) {
    const auto got = parse_step_list(GetParam().text);
    // A refused text that should have parsed becomes an empty vector and fails the comparison,
    // rather than reading a value that is not there.
    if (GetParam().steps.empty())
        EXPECT_FALSE(got) << GetParam().text;
    else
        EXPECT_EQ(got.value_or(std::vector<int>{}), GetParam().steps);
}

// The list is strict: no empty items, signs, zeros or trailing letters. Nine entries and a step of
// 65537 are refused, as they are in the table file. These rows have no names, so gtest numbers
// them.
INSTANTIATE_TEST_SUITE_P(Table, StepList,
                         ::testing::Values(StepsCase{"1024", {1024}}, StepsCase{"1,2,4,8", {1, 2, 4, 8}},
                                           StepsCase{"", {}}, StepsCase{"1,", {}}, StepsCase{",1", {}},
                                           StepsCase{"+4", {}}, StepsCase{"-4", {}}, StepsCase{"0", {}},
                                           StepsCase{"65537", {}}, StepsCase{"1,2,3,4,5,6,7,8,9", {}},
                                           StepsCase{"4x", {}}));

}  // namespace
