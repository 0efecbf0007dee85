#ifndef FUZZCHECK_H
#define FUZZCHECK_H

// Shared by the fuzz targets: an oracle failure prints what broke and aborts, which both
// libFuzzer and the corpus runner report as a failed input.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: oracle failed: %s\n", __FILE__, __LINE__, #condition);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

#endif // FUZZCHECK_H
