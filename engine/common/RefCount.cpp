#include "common/RefCount.h"

#include "common/AssertionFailureException.h"

namespace qov {

RefCount::~RefCount() {
  // A destructor must not throw: report and carry on.
  if (count_ != 0) writeErrorLine(__FILE__, __LINE__, "~RefCount", "Assertion Failure");
}

int RefCount::addRef() {
  QOV_CHECK(count_ > 0);
  return ++count_;
}

int RefCount::release() {
  QOV_CHECK(count_ > 0);
  return --count_;
}

}  // namespace qov
