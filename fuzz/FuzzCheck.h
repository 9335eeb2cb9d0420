#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant in a fuzz target: report it and crash, so the fuzzer keeps the input.
#define PMX_FUZZ_CHECK(condition)                                                              \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)
