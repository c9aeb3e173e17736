/*
 * Hashes a question set's version and a question's index into a repeatable seed.
 */
#include "util/questionseed.h"

#include <string>

uint32_t question_seed(std::string_view question_set_version, int question_index)
{
    uint32_t h = 2166136261u;
    const auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 16777619u;
    };
    for (const char c : question_set_version)
        mix(static_cast<unsigned char>(c));
    // Separates the two parts, so version "1" with index 23 differs from "12" with 3.
    mix(0);
    for (const char c : std::to_string(question_index))
        mix(static_cast<unsigned char>(c));
    return h == 0xFFFFFFFFu ? 0xFFFFFFFEu : h;
}
