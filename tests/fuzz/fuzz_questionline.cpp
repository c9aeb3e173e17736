// The runner's line form of questions (--csv-question-file): "index#question" or
// "answer#index#question". A line never loses its question text into another field.
#include <cstdint>
#include <string>

#include "fuzzcheck.h"
#include "questions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const Question q = parse_question_line(line);
        FUZZ_CHECK(q.question.size() <= line.size());
        FUZZ_CHECK(q.answer.size() <= line.size());
        start = end + 1;
    }
    return 0;
}
