/*
 * A holder count that starts at 1; misuse throws, or is logged when it is found at destruction.
 */
#include "util/RefCount.h"

#include "util/Assertion.h"
#include "util/Log.h"

namespace util {

RefCount::RefCount() : mCount(1) {}

RefCount::~RefCount() {
  if (mCount != 0) {
    // Built only for its text, because a destructor must not throw.
    const Assertion misuse(__FILE__, __LINE__, __func__);
    UTIL_LOG(kTagSession, kLevelError, misuse.what());
  }
}

std::int32_t RefCount::retain() {
  UTIL_CHECK(mCount > 0);
  return ++mCount;
}

std::int32_t RefCount::release() {
  UTIL_CHECK(mCount > 0);
  return --mCount;
}

}  // namespace util
