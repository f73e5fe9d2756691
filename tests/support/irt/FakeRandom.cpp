/*
 * Installs itself as the random backend for as long as it lives. Each call takes and clears the
 * one-shot script under the mutex, then fills the buffer outside the lock with bytes that keep
 * counting across calls and wrap after 255.
 */
#include "support/irt/FakeRandom.h"

namespace support {

FakeRandom::FakeRandom() {
  irt::setRandomBackendForTesting(this);
}

FakeRandom::~FakeRandom() {
  irt::setRandomBackendForTesting(nullptr);
}

int FakeRandom::getRandomBytes(void* buf, size_t count, size_t* nread) {
  // The counter is nonzero on entry only while another call is still inside, and that case is what
  // overlaps() counts.
  if (inside_.fetch_add(1) != 0) overlaps_.fetch_add(1);
  int err;
  size_t extra;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(count);
    err = failNext_;
    extra = overReport_;
    // Clearing both settings here makes each one apply to exactly the next call.
    failNext_ = 0;
    overReport_ = 0;
  }
  if (err == 0) {
    uint8_t* out = static_cast<uint8_t*>(buf);
    for (size_t i = 0; i < count; ++i) out[i] = next_++;
    *nread = count + extra;
  }
  inside_.fetch_sub(1);
  return err;
}

void FakeRandom::failNext(int err) {
  std::lock_guard<std::mutex> lock(mutex_);
  failNext_ = err;
}

void FakeRandom::overReportNext(size_t extra) {
  std::lock_guard<std::mutex> lock(mutex_);
  overReport_ = extra;
}

std::vector<size_t> FakeRandom::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

}  // namespace support
