#include "plat/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ExceptionTest, KeepsFirst255CharactersOfLongText) {
  std::string text(300, 'x');
  plat::Exception e(text.c_str());
  EXPECT_EQ(std::string(e.what()), text.substr(0, 255));
}

TEST(ExceptionTest, FatalCheckPrintsMessageAndAborts) {
  EXPECT_DEATH(PLAT_ASSERT(1 == 2), "Assertion '1 == 2' failed at .*ExceptionTest.cpp:[0-9]+");
}

}  // namespace
