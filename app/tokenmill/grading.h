// How the runner grades an answer: a verdict for choice questions, three measures for overviews.
#pragma once

#include <cstdint>
#include <string>

#include "question.h"

bool judge_choice(const Question &question, const std::string &answer);
int32_t count_words(const std::string &text);
// In -1..1; 0 (after printing "TransCode Error") when either text holds a sequence the
// runner's decoder cannot read.
double char_cosine_similarity(const std::string &a, const std::string &b);
double length_deviation(int32_t question_words, int32_t words, int32_t maxlimit, int32_t minlimit);

struct OverviewMeasures {
    int32_t words = 0;
    double similarity = 0;
    double deviation = 0;
};
OverviewMeasures overview_measures(const Question &question);
