/*
 * Pins down what a run reports: the JSON result line, the binary progress record and the device
 * attribution record. Most tests take a state from filled, which adds one question with fixed
 * settings and timings, change a field or two and inspect what the builders return. The binary
 * records are copied into byte arrays and read back at fixed offsets, so moving or resizing a
 * field shows up as a failure here. Sending is tested only for targets that cannot be found.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <nlohmann/json.hpp>

#include "progress.h"
#include "resultline.h"
#include "testutil.h"

namespace {

using nlohmann::json;

// Appends a question and returns the same state for chaining. A second call on one state would
// leave the first question at index 0, which is the one the tests look at.
RunState &filled(RunState &st, QuestionType type) {
    Question q;
    q.index = 12;
    q.type = type;
    q.answer = "B";
    q.question = "天气很好";
    q.prompt = "P";
    q.version = "v1";
    q.bot_answer = "B. \"Paris\"\nline two";
    q.correct = type == QuestionType::Choice;
    q.question_words = 100;
    q.deviation_maxlimit = 50;
    q.deviation_minlimit = 2;
    st.question_list.push_back(q);
    st.plat_name = "AVX2";
    st.settings.temp = 0.8f;
    st.settings.top_p = 0.9f;
    st.settings.top_k = 40;
    st.settings.n_ctx = 3072;
    // Too large for a signed 32-bit integer, so a narrowing to int on the way to the JSON would
    // show.
    st.settings.seed = 4000000000u;
    // 10 ms over 5 evaluations gives the 2.0 expected for ms_per_eval.
    st.timings.t_eval_ms = 10;
    st.timings.n_eval = 5;
    st.target.plat = 4;
    st.target.token = 0xABCD;
    st.attribution = DeviceAttribution{5, "Vulkan", "llvmpipe (LLVM 15.0.6, 256 bits)", 25, 25};
    st.attributed = true;
    return st;
}

TEST(ResultLine, MembersOrderAndValues) {
    RunState st;
    const std::string text = build_result_json(filled(st, QuestionType::Choice), 1234);
    const json j = json::parse(text);
    EXPECT_EQ(j.size(), 52u);
    std::string prev;
    for (const auto &[key, value] : j.items()) {
        EXPECT_LT(prev, key);  // byte order of keys
        prev = key;
        (void)value;
    }
    // The answer contains a line feed; it must come out escaped, or one result would spread over
    // two lines.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find(R"("bot_answer":"B. \"Paris\"\nline two")"), std::string::npos);
    // The raw text is searched because parsing would hide the digits and escapes. 0.8f has no
    // exact binary form, and widening it to double shows these digits.
    EXPECT_NE(text.find(R"("temp":0.800000011920929)"), std::string::npos);
    EXPECT_NE(text.find(R"("top-p":0.8999999761581421)"), std::string::npos);
    EXPECT_NE(text.find(R"("ms_per_p_eval":null)"), std::string::npos);  // 0 / 0
    EXPECT_NE(text.find("\"qtype\":\"选择题\""), std::string::npos);       // UTF-8, not escaped
    EXPECT_EQ(j["correct"], "Yes");
    EXPECT_EQ(j["seed"], 4000000000u);
    EXPECT_DOUBLE_EQ(j["ms_per_eval"].get<double>(), 2.0);
    EXPECT_EQ(j["t_total_ms"], 1234);
    EXPECT_EQ(j["backend"], "Vulkan");
    EXPECT_EQ(j["device_name"], "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(j["n_gpu_layers"], 25);
    EXPECT_EQ(j["n_layers"], 25);
}

TEST(ResultLine, OverviewHas50Members) {
    RunState st;
    const json j = json::parse(build_result_json(filled(st, QuestionType::Overview), 1));
    // Two fewer than for a choice question: answer and correct are left out.
    EXPECT_EQ(j.size(), 50u);
    EXPECT_FALSE(j.contains("answer"));
    EXPECT_FALSE(j.contains("correct"));
    EXPECT_EQ(j["qtype"], "概述题");
}

TEST(ResultLine, EmptyListWritesNothing) {
    RunState st;
    EXPECT_EQ(build_result_json(st, 1), "");
}

TEST(ResultLine, InvalidUtf8IsReplacedNotFatal) {
    RunState st;
    // Two bytes of a three-byte character. By default the JSON library throws on invalid UTF-8
    // when serialising; here the fragment has to become a single U+FFFD, with a warning on stderr.
    filled(st, QuestionType::Choice).question_list[0].bot_answer = "B \xE5\xA4";  // cut inside a character
    testing::internal::CaptureStderr();
    const std::string text = build_result_json(st, 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not valid UTF-8"), std::string::npos);
    EXPECT_EQ(json::parse(text)["bot_answer"], "B \xEF\xBF\xBD");
}

TEST(ResultLine, AppendsLinesWithCommaCrLf) {
    TempDir dir;
    const std::string path = dir.file("r.json");
    ASSERT_TRUE(append_result_line(path, R"({"a":1})"));
    const std::string first = read_file(path);
    ASSERT_TRUE(append_result_line(path, R"({"a":2})"));
    const std::string both = read_file(path);
    EXPECT_EQ(both, "{\"a\":1},\r\n{\"a\":2},\r\n");
    // The first line must still stand unchanged at the start, which shows that the second call
    // appended and did not rewrite.
    EXPECT_EQ(both.compare(0, first.size(), first), 0);
    // Without the last comma and inside brackets the file is a JSON array of the runs.
    EXPECT_EQ(json::parse("[" + both.substr(0, both.size() - 3) + "]").size(), 2u);

    testing::internal::CaptureStderr();
    // /dev/full opens normally and fails only when data is written, so a buffered writer has to
    // check the flush or close as well.
    EXPECT_FALSE(append_result_line("/dev/full", "{}"));  // a full disk is reported, not ignored
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to write file: /dev/full"), std::string::npos);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(append_result_line(dir.file("missing/r.json"), "{}"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to open file for writing: " + dir.file("missing/r.json") + "\n");
}

// Copies the bytes out instead of casting the pointer, which avoids misaligned access and aliasing
// trouble.
template <typename T>
T at(const unsigned char *bytes, size_t offset) {
    T v;
    memcpy(&v, bytes + offset, sizeof v);
    return v;
}

TEST(ProgressRecord, LayoutByteForByte) {
    RunState st;
    filled(st, QuestionType::Choice);
    st.n_prompt_tokens = 6;
    st.n_instruct_tokens = 19;
    st.output_piece_count = 7;
    // The values differ from one another so that swapped fields are noticed.
    st.timings = RunTimings{100.0, 350.5, 42.25, 1.5, 7.75, 10.0, 8, 25, 6};
    const ProgressRecord r = make_progress_record(st, 777);
    unsigned char b[sizeof r];
    memcpy(b, &r, sizeof r);
    // The answer text starts at offset 136 and has room for 3000 bytes, which ends the record at
    // 3136.
    ASSERT_EQ(sizeof b, 3136u);
    EXPECT_EQ(at<int32_t>(b, 0), 4);
    EXPECT_EQ(at<uint32_t>(b, 4), 0xABCDu);
    EXPECT_EQ(at<int32_t>(b, 16), 1);
    EXPECT_EQ(at<int32_t>(b, 20), 12);
    EXPECT_EQ(at<int32_t>(b, 24), 0);
    EXPECT_EQ(b[28], 1);
    EXPECT_EQ(at<int32_t>(b, 32), 6);
    EXPECT_EQ(at<int32_t>(b, 36), 19);
    EXPECT_EQ(at<int32_t>(b, 40), 7);
    EXPECT_EQ(at<int32_t>(b, 44), 31);
    EXPECT_EQ(at<double>(b, 48), 42.25);
    // The difference of the first two timings, 350.5 - 100.0.
    EXPECT_EQ(at<double>(b, 56), 250.5);
    EXPECT_EQ(at<int32_t>(b, 64), 777);
    EXPECT_EQ(at<int32_t>(b, 68), 25);
    EXPECT_EQ(at<double>(b, 72), 7.75);
    EXPECT_EQ(at<int32_t>(b, 80), 6);
    EXPECT_EQ(at<double>(b, 88), 10.0);
    EXPECT_EQ(at<int32_t>(b, 96), 8);
    EXPECT_EQ(at<double>(b, 104), 1.5);
    EXPECT_EQ(at<int32_t>(b, 112), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(b + 136), st.question_list[0].bot_answer.c_str());
    // These offsets lie in gaps between the checked fields, such as 29 to 31 after the single byte
    // at 28. They must be zero because the record is compared as raw memory, where unset padding
    // would hold stray values.
    for (size_t off : {8, 9, 10, 11, 12, 13, 14, 15, 29, 30, 31, 84, 85, 86, 87, 100, 101, 102, 103, 116, 117, 118, 119})
        EXPECT_EQ(b[off], 0) << off;
}

TEST(ProgressRecord, OverviewMeasuresAndNoVerdict) {
    RunState st;
    filled(st, QuestionType::Overview).question_list[0].bot_answer = "天气";
    st.question_list[0].correct = true;  // an overview is never reported correct
    const ProgressRecord r = make_progress_record(st, 1);
    EXPECT_EQ(r.qtype, 1);
    EXPECT_EQ(r.correct, 0);
    EXPECT_EQ(r.n_words_output, 2);
    // The question has four different characters and the answer two of them: 2 / (2 * sqrt(2)) = 1
    // / sqrt(2).
    EXPECT_NEAR(r.overview_cosine_similarity, 1 / std::sqrt(2.0), 1e-12);
    // Two words lie exactly on the lower limit of 2, which still counts as within range.
    EXPECT_DOUBLE_EQ(r.overview_deviation, 0.0);
}

TEST(ProgressRecord, LongAnswerCutTo2999BytesAndZero) {
    RunState st;
    filled(st, QuestionType::Choice).question_list[0].bot_answer = std::string(5000, 'x');
    // 5000 bytes do not fit the 3000-byte field, and the last byte is kept for the terminator.
    const ProgressRecord r = make_progress_record(st, 1);
    EXPECT_EQ(strnlen(r.bot_answer, sizeof r.bot_answer), 2999u);
    EXPECT_EQ(r.bot_answer[2998], 'x');
    EXPECT_EQ(r.bot_answer[2999], '\0');
}

TEST(ProgressRecord, NoWindowNothingSent) {
    TempDir dir;
    // An empty runtime directory keeps the lookup away from any real desktop window of the user
    // running the tests.
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    RunState st;
    filled(st, QuestionType::Choice);
    ProgressRecord r = make_progress_record(st, 1);
    ReportTarget t{4, 0, 0x1234, 0};  // a handle nobody listens on
    EXPECT_FALSE(send_progress_record(r, t));
    // With no window handle, only the pid is left to find the target by.
    t.window = 0;
    t.pid = 1;  // a process without a published window
    EXPECT_FALSE(send_progress_record(r, t));
}

TEST(DeviceAttribution, WireFormatRoundTripAndRejects) {
    const std::string long_name(300, 'x');
    const DeviceAttributionRecord r = encode_device_attribution({5, "Vulkan", long_name, 24, 25});
    unsigned char b[sizeof r];
    memcpy(b, &r, sizeof r);
    // The device name starts at 64 and takes 256 bytes, 255 of text and a zero, which gives 320.
    ASSERT_EQ(sizeof b, 320u);
    EXPECT_EQ(at<int32_t>(b, 0), 5);
    EXPECT_EQ(at<int32_t>(b, 4), 24);
    EXPECT_EQ(at<int32_t>(b, 8), 25);
    EXPECT_STREQ(reinterpret_cast<const char *>(b + 16), "Vulkan");
    EXPECT_EQ(b[64 + 255], 0);  // cut to fit, still terminated

    const auto a = decode_device_attribution(kDeviceAttributionDataTag, b, sizeof b);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->backend, "Vulkan");
    EXPECT_EQ(a->device_name, long_name.substr(0, 255));
    // 24 of 25 layers on Vulkan count as running on the GPU; below, Vulkan with 0 layers does not.
    EXPECT_TRUE(a->onGpu());
    // The record's tag, another length: not an attribution.
    EXPECT_FALSE(decode_device_attribution(0, b, sizeof b));
    // Even one byte less is refused, so the length has to match exactly.
    EXPECT_FALSE(decode_device_attribution(kDeviceAttributionDataTag, b, sizeof b - 1));
    EXPECT_FALSE((DeviceAttribution{5, "CPU", "cpu", 0, 25}.onGpu()));
    EXPECT_FALSE((DeviceAttribution{5, "Vulkan", "gpu", 0, 25}.onGpu()));
}

}  // namespace
