// FUZZ_CHECK(condition): a property a fuzz target asserts beyond what the
// sanitizers see. A failure prints the condition and aborts, which the
// fuzzer reports as a crash and keeps the input. FUZZ_MUST(statement) is
// the same for a statement that must not throw the engine's exceptions.
#ifndef FUZZ_COMMON_FUZZCHECK_H
#define FUZZ_COMMON_FUZZCHECK_H

#include <cstdio>
#include <cstdlib>

#include "plat/Exception.h"

#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: FUZZ_CHECK failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)

#define FUZZ_MUST(statement)                                                                 \
  do {                                                                                       \
    try {                                                                                    \
      statement;                                                                             \
    } catch (plat::Exception & e) {                                                          \
      std::fprintf(stderr, "%s:%d: FUZZ_MUST failed: %s threw \"%s\"\n", __FILE__, __LINE__, \
                   #statement, e.what());                                                    \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

#endif  // FUZZ_COMMON_FUZZCHECK_H
