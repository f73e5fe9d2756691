// fuzz::QuietLogger: a log sink that formats every line and drops it, so
// the formatting of every log call a target reaches is checked by the
// sanitizers without flooding the fuzzer's output.
#ifndef FUZZ_COMMON_QUIETLOGGER_H
#define FUZZ_COMMON_QUIETLOGGER_H

#include "plat/LogSource.h"

namespace fuzz {

class QuietLogger : public plat::Logger {
 public:
  void write(int level, const char* source, const char* format, va_list args) override;

  // Makes one process-wide QuietLogger the calling thread's default sink;
  // cheap enough to call for every input.
  static void install();
};

}  // namespace fuzz

#endif  // FUZZ_COMMON_QUIETLOGGER_H
