// The runner's question-set loader, fed two ways: FUZZ_QUESTIONSET_SEALED takes the input
// as the sealed file itself; otherwise the input is the JSON document, sealed here, so that
// the fuzzer reaches the JSON reader directly. Every question that loads must hold values
// the runner can use: every integer is the document's own whole number (never a cast of a
// fraction or a wrapped larger number), the grading of an overview question stays finite,
// and asking for one index yields only that index.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include <vector>

#include "crypto/sealedtext.h"
#include "fuzzcheck.h"
#include "grading.h"
#include "questions.h"

namespace {

const std::string &scratchFile()
{
    static const std::string path = [] {
        char name[] = "/tmp/zyntra-fuzz-questions-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

bool writeScratch(const std::string &bytes)
{
    FILE *f = std::fopen(scratchFile().c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The loader reads the elements in order, so the i-th loaded question is the i-th element.
void checkAgainstDocument(const std::string &plain, const std::vector<Question> &loaded)
{
    const nlohmann::json doc = nlohmann::json::parse(plain, nullptr, false, false);
    FUZZ_CHECK(!doc.is_discarded() && doc.is_object());
    const nlohmann::json &list = doc.at("questions");
    FUZZ_CHECK(list.is_array() && loaded.size() <= list.size());
    const auto same = [](const nlohmann::json &v, int32_t got) {
        return v.is_number_integer() && v.get<int64_t>() == int64_t(got);
    };
    for (size_t i = 0; i < loaded.size(); ++i) {
        const nlohmann::json &e = list.at(i);
        const Question &q = loaded[i];
        FUZZ_CHECK(same(e.at("index"), q.index));
        if (q.type == QuestionType::Overview) {
            FUZZ_CHECK(same(e.at("question_words"), q.question_words));
            FUZZ_CHECK(same(e.at("answer_words"), q.answer_words));
            FUZZ_CHECK(same(e.at("deviation_maxlimit"), q.deviation_maxlimit));
            FUZZ_CHECK(same(e.at("deviation_minlimit"), q.deviation_minlimit));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
#ifndef FUZZ_QUESTIONSET_SEALED
    // Sealing stops at the first zero byte; JSON text has none anyway.
    input = input.substr(0, input.find('\0'));
    if (input.empty())
        return 0;
    const auto sealed = encrypt_text_with_nonce(input, "f0220a11");
    if (!sealed)
        return 0;
    input = *sealed;
#endif
    if (!writeScratch(input))
        return 0;

    std::vector<Question> all;
    load_question_set(scratchFile(), 0, all);
    if (!all.empty()) {
        const auto plain = decrypt_text(input);
        FUZZ_CHECK(plain.has_value());
        checkAgainstDocument(*plain, all);
    }
    for (const Question &q : all) {
        FUZZ_CHECK(q.type == QuestionType::Choice || q.type == QuestionType::Overview);
        if (q.type == QuestionType::Overview) {
            const double d = length_deviation(q.question_words, q.answer_words, q.deviation_maxlimit,
                                              q.deviation_minlimit);
            FUZZ_CHECK(fuzzFinite(d));
        }
    }
    if (!all.empty() && all.front().index != 0) {
        std::vector<Question> one;
        load_question_set(scratchFile(), all.front().index, one);
        FUZZ_CHECK(one.size() <= 1);
        for (const Question &q : one)
            FUZZ_CHECK(q.index == all.front().index);
    }
    return 0;
}
