// support::AllocationProbe: the largest single block asked of operator new
// (all forms) while a probe is alive, and how many were asked for, for tests
// that must show a hostile input allocates nothing large or that a path
// allocates nothing at all. Linking support_allocprobe replaces the
// global operator new and delete of the test executable with versions that
// keep this figure and otherwise behave as usual (malloc and free).
//
//   support::AllocationProbe probe;
//   runWhole(script);
//   EXPECT_LT(probe.largest(), 1u << 20);
//
// It can also watch what is freed: every block handed back through operator
// delete (all forms) is searched for a pattern, a secret that must have been
// wiped first:
//
//   probe.watchFreed("KEY-MARKER");
//   ... make, copy and drop the secret ...
//   EXPECT_EQ(probe.freedHoldingPattern(), 0);
//
// One probe at a time; allocations on other threads count too.
#ifndef SUPPORT_RFB_ALLOCATIONPROBE_H
#define SUPPORT_RFB_ALLOCATIONPROBE_H

#include <cstddef>

namespace support {

class AllocationProbe {
 public:
  AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  // Bytes of the largest block asked for since construction.
  size_t largest() const;
  // Blocks asked for since construction.
  long count() const;

  // From now until the probe goes, each freed block is searched for
  // `pattern` (not empty; kept by the probe).
  void watchFreed(const char* pattern);
  // Freed blocks that still held the pattern.
  long freedHoldingPattern() const;

  ~AllocationProbe();
};

}  // namespace support

#endif  // SUPPORT_RFB_ALLOCATIONPROBE_H
