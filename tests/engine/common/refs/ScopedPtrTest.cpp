/*
 * Tests that ScopedPtr owns one object at a time: it deletes it on reset to a different object or
 * at scope end, hands it over on move or detach, and fails a check when an empty pointer is
 * dereferenced.
 */
#include "common/ScopedPtr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/AssertionFailureException.h"

namespace {

struct Tracked {
  explicit Tracked(int* deletions) : deletions(deletions) {}
  ~Tracked() { ++*deletions; }
  int* deletions;
  int value = 7;
};

TEST(ScopedPtrTest, OwnsAndDeletesItsObject) {
  int deletedA = 0, deletedB = 0;
  {
    qov::ScopedPtr<Tracked> p(new Tracked(&deletedA));
    EXPECT_EQ(p->value, 7);
    EXPECT_EQ((*p).value, 7);
    // Resetting to the object it already holds deletes nothing.
    p.reset(p.get());  // the same object: kept
    EXPECT_EQ(deletedA, 0);
    p.reset(new Tracked(&deletedB));
    EXPECT_EQ(deletedA, 1);
    // The move leaves p empty; B is now owned by q and deleted when q leaves scope.
    qov::ScopedPtr<Tracked> q(std::move(p));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(deletedB, 0);
  }
  EXPECT_EQ(deletedB, 1);
}

TEST(ScopedPtrTest, DetachGivesUpOwnership) {
  int deletions = 0;
  Tracked* raw;
  {
    qov::ScopedPtr<Tracked> p(new Tracked(&deletions));
    raw = p.detach();
  }
  EXPECT_EQ(deletions, 0);
  delete raw;
}

TEST(ScopedPtrTest, DereferencingEmptyIsAFailedCheck) {
  qov::ScopedPtr<Tracked> empty;
  EXPECT_FALSE(empty);
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(empty->value++, qov::AssertionFailureException);
  EXPECT_THROW((*empty).value++, qov::AssertionFailureException);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Only the presence of each line is checked, in either order.
  EXPECT_NE(err.find(": operator->: Assertion Failure\n"), std::string::npos) << err;
  EXPECT_NE(err.find(": operator*: Assertion Failure\n"), std::string::npos) << err;
}

}  // namespace
