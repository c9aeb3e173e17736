// The question set (a sealed JSON document) and the line form of --csv-question-file.
#pragma once

#include <string>
#include <vector>

#include "question.h"

// Appends to `out`: every question when question_id is 0, else the first with that index.
// False on any failure (messages on stderr); questions appended before it stay.
bool load_question_set(const std::string &path, int question_id, std::vector<Question> &out);

// "index#question" or "answer#index#question"; any other field count gives index 0.
Question parse_question_line(const std::string &line);
