// One benchmark question as the runner holds it; later stages fill the answer fields in place.
#pragma once

#include <cstdint>
#include <string>

enum class QuestionType : int32_t { Choice = 0, Overview = 1 };

struct Question {
    int32_t index = 0;
    QuestionType type = QuestionType::Choice;
    std::string answer;
    std::string question;
    std::string bot_answer;
    std::string prompt;
    std::string version;
    bool correct = false;
    int32_t question_words = 0;
    int32_t answer_words = 0;
    int32_t deviation_maxlimit = 0;
    int32_t deviation_minlimit = 0;
};
