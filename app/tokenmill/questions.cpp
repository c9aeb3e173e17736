/*
 * Decrypts a question file, parses the plain text as JSON and turns its elements into Question
 * objects, and also splits a single text line into one. Both JSON helpers report bad data by
 * throwing, and load_question_set catches those exceptions together with the parser's own, so one
 * handler prints the message and returns false. The version is read once from the document and
 * copied into each question. Line parsing takes another road: it never rejects a line, and what it
 * can't place stays at the Question defaults.
 */
#include "questions.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "crypto/sealedtext.h"

using nlohmann::json;

namespace {

// The library's own conversion casts: 4294967297 would read as 1 and 1.9 as 1. A number that is
// not whole or does not fit makes the element malformed, as a wrong type does.
int32_t get_int32(const json &e, const char *key) {
    const json &v = e.at(key);
    const std::string what = std::string("\"") + key + "\" " + v.dump();
    // This test has to come first, because is_number_integer is also true for unsigned values.
    // Read as int64_t, 18446744073709551615 would become -1 and pass the range check below.
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX)) return static_cast<int32_t>(v.get<uint64_t>());
        throw json::out_of_range::create(406, what + " does not fit a 32-bit integer", &v);
    }
    if (v.is_number_integer()) {
        const int64_t i = v.get<int64_t>();
        if (i >= INT32_MIN && i <= INT32_MAX) return static_cast<int32_t>(i);
        throw json::out_of_range::create(406, what + " does not fit a 32-bit integer", &v);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || d != std::trunc(d))
            throw json::type_error::create(302, what + " is not a whole number", &v);
        // Checked before the cast, since converting an out-of-range double to int32_t is
        // undefined. A whole value such as 3.0 passes and gives 3.
        if (d < INT32_MIN || d > INT32_MAX)
            throw json::out_of_range::create(406, what + " does not fit a 32-bit integer", &v);
        return static_cast<int32_t>(d);
    }
    return v.get<int32_t>();  // not a number: the library's type error
}

// Missing required keys throw through at(); only "answer" may be absent. A type other than
// "overview" leaves the question a Choice with its word counts and limits at 0, even if the
// element has those keys.
Question question_from_json(const json &e, const std::string &version) {
    Question q;
    q.index = get_int32(e, "index");
    q.prompt = e.at("prompt").get<std::string>();
    q.question = e.at("question").get<std::string>();
    if (e.contains("answer")) q.answer = e.at("answer").get<std::string>();
    const std::string type = e.at("type").get<std::string>();
    if (type == "overview") {
        q.type = QuestionType::Overview;
        q.question_words = get_int32(e, "question_words");
        q.answer_words = get_int32(e, "answer_words");
        q.deviation_maxlimit = get_int32(e, "deviation_maxlimit");
        q.deviation_minlimit = get_int32(e, "deviation_minlimit");
    }
    q.version = version;
    return q;
}

}  // namespace

bool load_question_set(const std::string &path, int question_id, std::vector<Question> &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "error: failed to open file '%s'\n", path.c_str());
        return false;
    }
    const std::string sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();

    const auto plain = decrypt_text(sealed);
    if (!plain) {
        fprintf(stderr, "error: failed to decode file! '%s'\n", path.c_str());
        return false;
    }
    try {
        const json doc = json::parse(*plain, nullptr, true, false);
        if (!doc.is_object()) return true;
        const std::string version = doc.at("version").get<std::string>();
        const auto it = doc.find("questions");
        if (it == doc.end() || !it->is_array()) return true;
        for (const json &e : *it) {
            // With an id given, elements before the match need only a valid index and those after
            // it aren't looked at. No match still returns true with nothing appended.
            if (question_id == 0) {
                out.push_back(question_from_json(e, version));
            } else if (get_int32(e, "index") == question_id) {
                out.push_back(question_from_json(e, version));
                break;
            }
        }
    } catch (const std::exception &e) {
        fprintf(stderr, "%s\n", e.what());
        return false;
    }
    return true;
}

// "B#12#Which?" gives answer "B", index 12 and question "Which?", while "5#" has one field and
// gives the defaults. The question text can't hold a '#', as it would split there.
Question parse_question_line(const std::string &line) {
    // Fields between '#' separators; an empty field after the last separator does not count.
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t pos = line.find('#', start);
        if (pos == std::string::npos) {
            if (start < line.size()) fields.push_back(line.substr(start));
            break;
        }
        fields.push_back(line.substr(start, pos - start));
        start = pos + 1;
    }
    Question q;
    if (fields.size() == 2) {
        q.index = atoi(fields[0].c_str());
        q.question = fields[1];
    } else if (fields.size() == 3) {
        q.answer = fields[0];
        q.index = atoi(fields[1].c_str());
        q.question = fields[2];
    }
    return q;
}
