// A 32-bit signed cell changed only by atomic read-modify-write operations
// with full ordering. Safe from any thread.
#ifndef QOV_ATOMICLONG_H
#define QOV_ATOMICLONG_H

#include <atomic>
#include <cstdint>

#include "common/Uncopyable.h"

namespace qov {

class AtomicLong : public Uncopyable {
 public:
  AtomicLong() : value_(0) {}

  // Each returns the value after the change.
  int32_t increment() { return value_.fetch_add(1, std::memory_order_seq_cst) + 1; }
  int32_t decrement() { return value_.fetch_sub(1, std::memory_order_seq_cst) - 1; }

  int32_t load() const { return value_.load(std::memory_order_seq_cst); }

 private:
  std::atomic<int32_t> value_;
};

}  // namespace qov

#endif  // QOV_ATOMICLONG_H
