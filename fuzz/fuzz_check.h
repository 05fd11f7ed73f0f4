#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant is a finding: report where, then abort so that the fuzzer keeps the
// input that led to it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
