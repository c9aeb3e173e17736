#include "questions.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "crypto/sealedtext.h"

using nlohmann::json;

namespace {

Question question_from_json(const json &e, const std::string &version) {
    Question q;
    q.index = e.at("index").get<int32_t>();
    q.prompt = e.at("prompt").get<std::string>();
    q.question = e.at("question").get<std::string>();
    if (e.contains("answer")) q.answer = e.at("answer").get<std::string>();
    const std::string type = e.at("type").get<std::string>();
    if (type == "overview") {
        q.type = QuestionType::Overview;
        q.question_words = e.at("question_words").get<int32_t>();
        q.answer_words = e.at("answer_words").get<int32_t>();
        q.deviation_maxlimit = e.at("deviation_maxlimit").get<int32_t>();
        q.deviation_minlimit = e.at("deviation_minlimit").get<int32_t>();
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
            if (question_id == 0) {
                out.push_back(question_from_json(e, version));
            } else if (e.at("index").get<int32_t>() == question_id) {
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
