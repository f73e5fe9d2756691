#include "common/RefCount.h"

#include "common/AssertionFailureException.h"

namespace qov {

RefCount::~RefCount() {
  // A destructor must not throw: report and carry on.
  if (count_ != 0) writeErrorLine(__FILE__, 14, "~RefCount", "Assertion Failure");
}

int RefCount::addRef() {
  QOV_CHECK_AT(count_ > 0, 20, "addRef");
  return ++count_;
}

int RefCount::release() {
  QOV_CHECK_AT(count_ > 0, 28, "release");
  return --count_;
}

}  // namespace qov
