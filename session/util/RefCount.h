// A plain count of holders that starts at 1 (the creator's reference).
//
// It never deletes anything: the holder decides what reaching 0 means (the
// session manager starts tearing a session down). Valid use ends at exactly
// 0; after that only destruction is allowed.
//
// Not synchronised: callers hold the lock of the object that owns the count.
#ifndef UTIL_REFCOUNT_H
#define UTIL_REFCOUNT_H

#include <cstdint>

#include "util/IRefCounted.h"
#include "util/Uncopyable.h"

namespace util {

class RefCount : public IRefCounted, public Uncopyable {
 public:
  RefCount();
  // A count other than 0 here is misuse. It is reported as one "Error"
  // diagnostic line carrying the util::Assertion text ("~RefCount"); a
  // destructor never throws.
  ~RefCount() override;

  // Both throw util::Assertion ("retain" / "release") when the count is 0 or
  // less, leaving it unchanged; otherwise they return the new count.
  std::int32_t retain() override;
  std::int32_t release() override;

 private:
  std::int32_t mCount;
};

}  // namespace util

#endif  // UTIL_REFCOUNT_H
