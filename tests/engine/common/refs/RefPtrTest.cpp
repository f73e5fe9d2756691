/*
 * Tests the two reference counters and RefPtr. Counted wraps either counter in an IRefCounted that
 * deletes itself when release reaches 0 and bumps an outside tally, so tests can see a deletion
 * after the object is gone. RefCount refuses to move from 0, while ThreadsafeRefCount changes
 * first and checks the result; a failed check writes an error line and throws. RefPtr adopts a raw
 * pointer without adding a reference; copies add one, and reset, reassignment or destruction
 * release one.
 */
#include "common/RefPtr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/AssertionFailureException.h"
#include "common/RefCount.h"
#include "common/ThreadsafeRefCount.h"
#include "support/plat/StderrCapture.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Counted object that records its deletion.
template <class Counter>
class Counted : public qov::IRefCounted {
 public:
  explicit Counted(int* deletions) : deletions_(deletions) {}
  ~Counted() override { ++*deletions_; }
  int addRef() override { return refs_.addRef(); }
  int release() override {
    const int n = refs_.release();
    if (n == 0) delete this;
    return n;
  }
  int count() const { return refs_.count(); }

 private:
  Counter refs_;
  int* const deletions_;
};

using Plain = Counted<qov::RefCount>;

// Runs the shared counting test against both counter types.
template <class Counter>
class CounterTest : public ::testing::Test {};
using CounterKinds = ::testing::Types<qov::RefCount, qov::ThreadsafeRefCount>;
// The empty last argument (default test names) keeps pedantic clang quiet.
TYPED_TEST_SUITE(CounterTest, CounterKinds, );

TYPED_TEST(CounterTest, StartsAtOneAndReportsEachChange) {
  TypeParam c;
  // A counter starts at 1 for its creator, and each call returns the count after its change.
  EXPECT_EQ(c.count(), 1);
  EXPECT_EQ(c.addRef(), 2);
  EXPECT_EQ(c.release(), 1);
  EXPECT_EQ(c.release(), 0);
}

TEST(RefCountTest, AddRefAtZeroIsAFailedCheck) {
  qov::RefCount c;
  c.release();
  CaptureStderr();
  // RefCount checks before changing, so the failed addRef leaves the count at 0.
  EXPECT_THROW(c.addRef(), qov::AssertionFailureException);
  EXPECT_EQ(GetCapturedStderr(), support::throwingCheckLine("RefCount.cpp", 20, "addRef"));
  EXPECT_EQ(c.count(), 0);
}

// Traced: release 1 to 0, addRef 0 to 1 passes, release 1 to 0, release 0 to -1 fails, addRef -1
// to 0 fails; the two error lines appear in that order.
TEST(ThreadsafeRefCountTest, AddRefChecksTheResultNotTheStart) {
  qov::ThreadsafeRefCount c;
  c.release();
  EXPECT_EQ(c.addRef(), 1);  // from 0: cannot be told apart from a live count
  c.release();
  CaptureStderr();
  EXPECT_THROW(c.release(), qov::AssertionFailureException);  // -1
  EXPECT_THROW(c.addRef(), qov::AssertionFailureException);   // back to 0: not positive
  EXPECT_EQ(GetCapturedStderr(),
            support::throwingCheckLine("ThreadsafeRefCount.cpp", 28, "release") +
                support::throwingCheckLine("ThreadsafeRefCount.cpp", 20, "addRef"));
  EXPECT_EQ(c.count(), 0);
}

TEST(RefCountTest, ReleaseAtZeroThrowsAndKeepsTheCount) {
  qov::RefCount c;
  c.release();
  CaptureStderr();
  EXPECT_THROW(c.release(), qov::AssertionFailureException);
  EXPECT_EQ(GetCapturedStderr(), support::throwingCheckLine("RefCount.cpp", 28, "release"));
  EXPECT_EQ(c.count(), 0);
}

TEST(ThreadsafeRefCountTest, ReleaseAtZeroLeavesMinusOneAndThrows) {
  qov::ThreadsafeRefCount c;
  c.release();
  CaptureStderr();
  EXPECT_THROW(c.release(), qov::AssertionFailureException);
  EXPECT_EQ(GetCapturedStderr(),
            support::throwingCheckLine("ThreadsafeRefCount.cpp", 28, "release"));
  EXPECT_EQ(c.count(), -1);
}

TEST(RefCountTest, DestroyingWithReferencesLeftReportsWithoutThrowing) {
  CaptureStderr();
  { qov::RefCount c; }
  // Leaving scope at count 1 writes the error line but does not throw.
  EXPECT_EQ(GetCapturedStderr(), support::throwingCheckLine("RefCount.cpp", 14, "~RefCount"));
}

TEST(RefPtrTest, RawPointerIsAdoptedAndRetainAddsAReference) {
  int deletions = 0;
  Plain* raw = new Plain(&deletions);
  {
    // Adopting adds no reference: the count stays at 1 from construction, and retain adds the
    // second.
    qov::RefPtr<Plain> adopted(raw);
    EXPECT_EQ(raw->count(), 1);
    {
      qov::RefPtr<Plain> retained = qov::RefPtr<Plain>::retain(raw);
      EXPECT_EQ(raw->count(), 2);
    }
    EXPECT_EQ(raw->count(), 1);
  }
  EXPECT_EQ(deletions, 1);
  EXPECT_FALSE(qov::RefPtr<Plain>::retain(nullptr));
}

TEST(RefPtrTest, CopiesCountAndResetReleases) {
  int deletions = 0;
  qov::RefPtr<Plain> a(new Plain(&deletions));
  qov::RefPtr<Plain> b(a);
  EXPECT_EQ(a->count(), 2);
  EXPECT_EQ(a, b);
  b.reset();
  EXPECT_EQ(a->count(), 1);
  b.reset();  // empty: nothing
  EXPECT_EQ(b, nullptr);
  a.reset();
  EXPECT_EQ(deletions, 1);
}

TEST(RefPtrTest, SelfAssignmentKeepsTheLastReference) {
  int deletions = 0;
  qov::RefPtr<Plain> a(new Plain(&deletions));
  qov::RefPtr<Plain>& alias = a;
  // Both self-assignments, copy and move alike, keep the object alive at count 1.
  a = alias;
  EXPECT_EQ(deletions, 0);
  EXPECT_EQ(a->count(), 1);
  a = std::move(alias);
  EXPECT_EQ(deletions, 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->count(), 1);
}

TEST(RefPtrTest, AssignmentMovesTheReference) {
  int deletedA = 0, deletedB = 0;
  qov::RefPtr<Plain> a(new Plain(&deletedA));
  qov::RefPtr<Plain> b(new Plain(&deletedB));
  qov::RefPtr<Plain> keepB(b);
  a = b;  // a's object loses its only reference
  EXPECT_EQ(deletedA, 1);
  // Three references: b, keepB and now a; moving a into c keeps the count at 3.
  EXPECT_EQ(b->count(), 3);
  qov::RefPtr<Plain> c(std::move(a));
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b->count(), 3);
  c = nullptr;
  b = nullptr;
  // Only keepB remains, so the object lives on.
  EXPECT_EQ(keepB->count(), 1);
  EXPECT_EQ(deletedB, 0);
}

TEST(RefPtrTest, ConvertsToABaseInterface) {
  int deletions = 0;
  qov::RefPtr<Plain> derived(new Plain(&deletions));
  qov::RefPtr<qov::IRefCounted> base(derived);
  EXPECT_EQ(derived->count(), 2);
  derived.reset();
  base.reset();
  EXPECT_EQ(deletions, 1);
}

TEST(RefPtrTest, DetachHandsTheReferenceOver) {
  int deletions = 0;
  qov::RefPtr<Plain> a(new Plain(&deletions));
  // detach empties a without releasing, so the count stays 1; again adopts that reference and
  // deletes the object at scope end.
  Plain* raw = a.detach();
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(raw->count(), 1);
  qov::RefPtr<Plain> again(raw);
}

TEST(RefPtrTest, DereferencingEmptyIsAFailedCheckButTestingIsNot) {
  qov::RefPtr<Plain> empty;
  EXPECT_FALSE(empty);
  EXPECT_TRUE(empty == nullptr);
  EXPECT_EQ(empty.get(), nullptr);
  struct Case {
    const char* function;
    int line;
    void (*use)(const qov::RefPtr<Plain>&);
  };
  // Each entry gives the function and RefPtr.h line that its failed check reports; what() must
  // contain ": " followed by the function.
  const Case cases[] = {
      {"operator->", 148, [](const qov::RefPtr<Plain>& p) { p->count(); }},
      {"operator*", 142, [](const qov::RefPtr<Plain>& p) { (*p).count(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    CaptureStderr();
    try {
      c.use(empty);
      ADD_FAILURE() << "no exception";
    } catch (const qov::AssertionFailureException& e) {
      EXPECT_NE(std::string(e.what()).find(std::string(": ") + c.function), std::string::npos);
    }
    EXPECT_EQ(GetCapturedStderr(), support::throwingCheckLine("RefPtr.h", c.line, c.function));
  }
}

}  // namespace
