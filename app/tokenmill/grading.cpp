/*
 * Grades an answer by comparing text, without a model. Choice answers get a yes or no from
 * judge_choice; overview_measures collects length, similarity and length deviation from the other
 * functions and leaves the defaults for other question types or an empty answer. The similarity
 * compares how often each Chinese character occurs, so word order has no effect on it.
 */
#include "grading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "utf8text.h"

namespace {

bool is_space_byte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The runner's own decoder: at most three-byte sequences, continuation bytes unchecked.
std::optional<std::vector<uint16_t>> decode_units(const std::string &text) {
    std::vector<uint16_t> units;
    units.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            units.push_back(static_cast<uint16_t>(c));
            i += 1;
        } else if (c <= 0xDF) {
            if (i + 1 >= n) return std::nullopt;
            const unsigned c1 = static_cast<unsigned char>(text[i + 1]);
            // The masks strip the marker bits: C3 A9 gives 0xC0 | 0x29 = 0xE9.
            units.push_back(static_cast<uint16_t>(((c * 64) & 0x7FF) | (c1 & 0x3F)));
            i += 2;
        } else if (c <= 0xEF) {
            if (i + 2 >= n) return std::nullopt;
            const unsigned c1 = static_cast<unsigned char>(text[i + 1]);
            const unsigned c2 = static_cast<unsigned char>(text[i + 2]);
            // The cast to 16 bits drops the lead byte's marker: E4 B8 AD gives 0x4000 | 0xE00 |
            // 0x2D = 0x4E2D.
            units.push_back(static_cast<uint16_t>((c * 4096) | ((c1 * 64) & 0xFFF) | (c2 & 0x3F)));
            i += 3;
        } else {
            // One four-byte sequence, such as an emoji, makes the whole text undecodable, and the
            // similarity is then 0.
            return std::nullopt;
        }
    }
    return units;
}

}  // namespace

bool judge_choice(const Question &question, const std::string &answer) {
    size_t b = 0, e = answer.size();
    while (b < e && is_space_byte(answer[b])) ++b;
    while (e > b && is_space_byte(answer[e - 1])) --e;
    // The trimmed answer must begin with the expected text: "B. Paris" passes for "B", "Answer: B"
    // does not.
    return answer.substr(b, e - b).find(question.answer) == 0;
}

int32_t count_words(const std::string &text) {
    size_t line_feeds = 0;
    const size_t units = utf16_unit_count(text, &line_feeds);
    return static_cast<int32_t>(units - line_feeds);
}

double char_cosine_similarity(const std::string &a, const std::string &b) {
    auto ua = decode_units(a);
    std::optional<std::vector<uint16_t>> ub;
    if (ua) ub = decode_units(b);
    if (!ua || !ub) {
        printf("TransCode Error\n");
        return 0;
    }
    std::map<uint16_t, std::pair<int32_t, int32_t>> counts;
    auto is_cjk = [](uint16_t u) { return u >= 0x4E00 && u <= 0x9FA5; };
    for (uint16_t u : *ua)
        if (is_cjk(u)) ++counts[u].first;
    for (uint16_t u : *ub)
        if (is_cjk(u)) ++counts[u].second;
    double dot = 0, na = 0, nb = 0;
    for (const auto &[unit, xy] : counts) {
        (void)unit;
        dot += static_cast<int32_t>(xy.first * xy.second);
        na += static_cast<int32_t>(xy.first * xy.first);
        nb += static_cast<int32_t>(xy.second * xy.second);
    }
    // A text without characters in the counted range has no direction to compare; -1 marks that,
    // and overview_measures raises it to 0.
    if (na * nb == 0) return -1;
    // Counts of (2, 1) against (1, 0) give 2 / sqrt(5 * 1), about 0.89.
    return dot / std::sqrt(na * nb);
}

// Differences in double: in 32 bits the extremes of a question set overflow and flip the sign.
// Both quotients are held to the measure's top of 1, so no limit gives a non-finite value.
double length_deviation(int32_t q, int32_t w, int32_t maxlimit, int32_t minlimit) {
    const double dq = q, dw = w, dmax = maxlimit, dmin = minlimit;
    // With q 1000 and maxlimit 200, 600 words give 400 / 800 = 0.5; with minlimit 100, 40 words
    // give 60 / 100 = 0.6.
    if (w > maxlimit) return std::min(1.0, (dw - dmax) / (dq - dmax));
    if (w < minlimit) return std::min(1.0, (dmin - dw) / dmin);
    return 0;
}

OverviewMeasures overview_measures(const Question &q) {
    OverviewMeasures m;
    if (q.type != QuestionType::Overview || q.bot_answer.empty()) return m;
    m.words = count_words(q.bot_answer);
    m.similarity = std::max(0.0, char_cosine_similarity(q.question, q.bot_answer));
    m.deviation = length_deviation(q.question_words, m.words, q.deviation_maxlimit, q.deviation_minlimit);
    return m;
}
