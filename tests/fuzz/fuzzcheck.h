// Property checks inside fuzz harnesses: a broken property aborts, so that libFuzzer
// saves the input and the replay test fails, exactly as for a crash.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "fuzz property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

inline bool fuzzFinite(double v)
{
    return std::isfinite(v);
}
