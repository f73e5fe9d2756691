// Something whose lifetime is governed by a count of holders.
#ifndef UTIL_IREFCOUNTED_H
#define UTIL_IREFCOUNTED_H

#include <cstdint>

namespace util {

class IRefCounted {
 public:
  virtual ~IRefCounted() = default;

  // Adds a holder; returns the count afterwards.
  virtual std::int32_t retain() = 0;
  // Removes a holder; returns the count afterwards.
  virtual std::int32_t release() = 0;
};

}  // namespace util

#endif  // UTIL_IREFCOUNTED_H
