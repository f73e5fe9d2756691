/*
 * Writes the report unformatted to stderr with fputs and flushes it at once; a null report writes
 * nothing.
 */
#include "instance/CrashReport.h"

#include <cstdio>

namespace nacl {

void writeCrashReport(const char* json) {
  if (json == nullptr) return;
  std::fputs(json, stderr);
  std::fflush(stderr);
}

}  // namespace nacl
