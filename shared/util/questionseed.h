// The sampler seed of one question: fixed by the question set's version and the question's
// index, so that the same question on the same device and build gets the same answer, and a
// stored run can be reproduced. The runner seeds with it unless its command line names a
// seed; the front ends record it beside each question.
#pragma once

#include <cstdint>
#include <string_view>

// FNV-1a (32 bit) over the version, a zero byte and the index in decimal. Never
// 0xFFFFFFFF, which llama.cpp reads as "pick a random seed".
uint32_t question_seed(std::string_view question_set_version, int question_index);
