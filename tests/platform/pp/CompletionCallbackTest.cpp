/*
 * Tests pp::CompletionCallback on its own, with no module. Run calls the stored function with its
 * user data at once, and a copy calls the same function with the same data. Running a callback
 * without a function throws std::logic_error; the flags start at none, can be set or given to the
 * constructor, and only the optional flag makes IsOptional true.
 */
#include "pp/CompletionCallback.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Writes the result into the int32 that the user data points at.
void store(void* user_data, std::int32_t result) {
  *static_cast<std::int32_t*>(user_data) = result;
}

TEST(CompletionCallback, RunCallsTheFunctionWithItsUserDataAtOnce) {
  std::int32_t seen = 99;
  const pp::CompletionCallback callback(&store, &seen);
  callback.Run(PP_ERROR_FAILED);
  EXPECT_EQ(seen, PP_ERROR_FAILED);
  const pp::CompletionCallback copy = callback;
  copy.Run(4);
  EXPECT_EQ(seen, 4);
}

TEST(CompletionCallback, RunWithoutAFunctionIsRefused) {
  EXPECT_THROW(pp::CompletionCallback().Run(0), std::logic_error);
}

TEST(CompletionCallback, TheOptionalFlag) {
  std::int32_t seen = 0;
  pp::CompletionCallback callback(&store, &seen);
  EXPECT_FALSE(callback.IsOptional());
  EXPECT_EQ(callback.flags(), PP_COMPLETIONCALLBACK_FLAG_NONE);
  callback.set_flags(PP_COMPLETIONCALLBACK_FLAG_OPTIONAL);
  EXPECT_TRUE(callback.IsOptional());
  EXPECT_TRUE(
      pp::CompletionCallback(&store, &seen, PP_COMPLETIONCALLBACK_FLAG_OPTIONAL).IsOptional());
  EXPECT_EQ(callback.pp_completion_callback().user_data, &seen);
}

// With no module present, MayForce hands the result back and the function is never called, so seen
// keeps 99.
TEST(CompletionCallback, MayForceWithoutAModuleGivesTheResultBack) {
  std::int32_t seen = 99;
  EXPECT_EQ(pp::CompletionCallback(&store, &seen).MayForce(5), 5);
  EXPECT_EQ(seen, 99);
}

}  // namespace
