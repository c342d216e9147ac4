#pragma once
// What every harness asserts with: a broken promise ends the run, which libFuzzer reports
// as a finding together with the input that broke it.

#include <cstdlib>

inline void check(bool condition) {
    if (!condition) std::abort();
}
