// A scripted stand-in for the runtime's random bytes. While a FakeRandom
// lives, every get_random_bytes call of the random interface comes to it:
// it fills a counting pattern, records each call's length, and can be told
// to fail with an error number or to report more bytes than asked.
//
//   support::FakeRandom fake;
//   fake.failNext(EIO);        // the next call returns EIO
//
// Safe from any thread; it also checks that calls never overlap.
#ifndef SUPPORT_IRT_FAKERANDOM_H
#define SUPPORT_IRT_FAKERANDOM_H

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "irt/Irt.h"

namespace support {

class FakeRandom : public irt::RandomBackend {
 public:
  FakeRandom();
  ~FakeRandom() override;
  FakeRandom(const FakeRandom&) = delete;
  FakeRandom& operator=(const FakeRandom&) = delete;

  int getRandomBytes(void* buf, size_t count, size_t* nread) override;

  // The next call fails with `err` (filling nothing).
  void failNext(int err);
  // The next call reports `extra` bytes more than it was asked for.
  void overReportNext(size_t extra);

  // Lengths asked for, one per call, in order.
  std::vector<size_t> calls() const;
  // Calls seen running at the same time as another one.
  int overlaps() const { return overlaps_.load(); }

 private:
  mutable std::mutex mutex_;  // guards the script and the record
  std::vector<size_t> calls_;
  int failNext_ = 0;
  size_t overReport_ = 0;
  // Deliberately unguarded: written inside every call, so a tool that
  // checks data races sees two overlapping calls.
  uint8_t next_ = 0;
  std::atomic<int> inside_{0};
  std::atomic<int> overlaps_{0};
};

}  // namespace support

#endif  // SUPPORT_IRT_FAKERANDOM_H
