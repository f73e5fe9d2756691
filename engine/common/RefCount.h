// A plain reference counter for objects used on one thread only.
//
// It starts at 1 (the creator's reference) and deletes nothing itself: the
// object that holds it deletes itself when release() returns 0. Misuse (a
// count that is not positive) is a failed check: an error line on stderr and
// qov::AssertionFailureException, with the count left as it was. Not
// synchronised.
#ifndef QOV_REFCOUNT_H
#define QOV_REFCOUNT_H

#include "common/IRefCounted.h"

namespace qov {

class RefCount : public IRefCounted {
 public:
  RefCount() : count_(1) {}
  // Writes the error line, without throwing, when references remain.
  ~RefCount() override;

  int addRef() override;
  int release() override;

  int count() const { return count_; }

 private:
  int count_;
};

}  // namespace qov

#endif  // QOV_REFCOUNT_H
