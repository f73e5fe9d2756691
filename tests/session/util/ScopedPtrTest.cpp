/*
 * Checks util::ScopedPtr through Tracked objects that count their own destructions. reset deletes
 * the old object unless it is handed the same pointer, and destruction deletes the held object.
 * release gives up the object without deleting it, and -> or * on an empty pointer throws an
 * Assertion.
 */
#include "util/ScopedPtr.h"

#include <gtest/gtest.h>

namespace {

struct Tracked {
  explicit Tracked(int* deaths) : deaths(deaths) {}
  virtual ~Tracked() { ++*deaths; }
  int value = 7;
  int* deaths;
};

struct DerivedTracked : Tracked {
  DerivedTracked(int* deaths, int* derivedDeaths) : Tracked(deaths), derivedDeaths(derivedDeaths) {}
  ~DerivedTracked() override { ++*derivedDeaths; }
  int* derivedDeaths;
};

TEST(ScopedPtr, DeletesWhatItOwnsOnResetAndDestruction) {
  int deaths = 0;
  int derivedDeaths = 0;
  {
    util::ScopedPtr<Tracked> ptr(new DerivedTracked(&deaths, &derivedDeaths));
    EXPECT_EQ(ptr->value, 7);
    ptr.reset(new Tracked(&deaths));
    EXPECT_EQ(deaths, 1);
    // The derived destructor ran, so deleting through a Tracked pointer reaches the most derived
    // type.
    EXPECT_EQ(derivedDeaths, 1);  // through the virtual destructor
    ptr.reset(ptr.get());         // same object: kept
    EXPECT_EQ(deaths, 1);
  }
  // The second Tracked is deleted when ptr leaves scope, which makes two deaths.
  EXPECT_EQ(deaths, 2);
}

TEST(ScopedPtr, ReleaseGivesUpOwnership) {
  int deaths = 0;
  Tracked* raw;
  {
    util::ScopedPtr<Tracked> ptr(new Tracked(&deaths));
    raw = ptr.release();
    EXPECT_TRUE(ptr.isEmpty());
  }
  EXPECT_EQ(deaths, 0);
  // After release() the caller owns the object and deletes it here.
  delete raw;
}

TEST(ScopedPtr, MemberAccessWhileEmptyThrowsAssertion) {
  util::ScopedPtr<Tracked> ptr;
  try {
    (void)ptr->value;
    FAIL() << "expected util::Assertion";
  } catch (const util::Assertion& e) {
    EXPECT_EQ(e.getFunction(), "operator->");
    EXPECT_EQ(e.getTypeName(), "Assertion");
  }
  EXPECT_THROW((void)(*ptr).value, util::Assertion);
}

}  // namespace
