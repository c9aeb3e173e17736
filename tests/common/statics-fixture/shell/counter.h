// Not built: a mutable static member, which the static check must refuse.
#pragma once

class Counter {
public:
    static int next(); // a function is fine
    static constexpr int kFirst = 1;

private:
    static int s_count;
};
