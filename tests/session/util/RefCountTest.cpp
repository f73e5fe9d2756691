/*
 * util::RefCount starts at 1, and retain and release return the new count. At 0 both refuse with
 * an Assertion and leave the count at 0. Destroying a count that is not 0 writes one error line
 * naming ~RefCount to stderr rather than throwing.
 */
#include "util/RefCount.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "util/Assertion.h"

namespace {

TEST(RefCount, CountsFromOneAndRefusesMisuseAtZero) {
  util::RefCount count;
  EXPECT_EQ(count.retain(), 2);
  EXPECT_EQ(count.release(), 1);
  EXPECT_EQ(count.release(), 0);

  // The count is 0 here, and each refusal names the function that refused.
  try {
    count.release();
    FAIL() << "release at 0 must throw";
  } catch (const util::Assertion& e) {
    EXPECT_EQ(e.getFunction(), "release");
  }
  try {
    count.retain();
    FAIL() << "retain at 0 must throw";
  } catch (const util::Assertion& e) {
    EXPECT_EQ(e.getFunction(), "retain");
  }

  // Refusals left the count at 0, so destruction is quiet.
  testing::internal::CaptureStderr();
  {
    util::RefCount other;
    other.release();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(RefCount, DestroyedWhileHeldWritesOneAssertionLineInsteadOfThrowing) {
  testing::internal::CaptureStderr();
  { util::RefCount count; }
  const std::string out = testing::internal::GetCapturedStderr();
  // rfind with position 0 tests that the output begins with this prefix.
  EXPECT_EQ(out.rfind("RedivoRod: Error: RefCount.cpp: ", 0), 0u) << out;
  EXPECT_NE(out.find(": ~RefCount: Assertion: RefCount.cpp: "), std::string::npos) << out;
  EXPECT_NE(out.find(": ~RefCount\n"), std::string::npos) << out;
  // The only line feed must be the last character.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "exactly one line";
}

}  // namespace
