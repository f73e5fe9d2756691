// Secrets come from a file's first line or from the environment, the file
// winning; a missing file is an error, an unset variable is "none". A file
// is taken only when it is private, and what was read of it leaves no copy
// behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "plat/WipedString.h"
#include "support/files/TempFolder.h"
#include "support/heap/HeapUsage.h"
#include "toolbase/SecretSource.h"

namespace {

class SecretSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    file_ = folder_.path() + "/secret";
  }
  // Writes `contents` so that no library buffer holds them.
  void write(const char* contents, mode_t mode = 0600) {
    ASSERT_TRUE(support::writeUnbuffered(file_, contents, mode));
  }

  support::TempFolder folder_{"secretsourcetest"};
  std::string file_;
};

TEST_F(SecretSourceTest, FileFirstLineThenEnvironment) {
  struct Case {
    const char* contents;
    const char* expected;
  } cases[] = {{"pass word\nsecond line\n", "pass word"},
               {"crlf\r\n", "crlf"},
               {"no newline", "no newline"},
               {"", ""},
               {"\nafter empty line", ""}};
  setenv("SECRET_SOURCE_TEST", "from env", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    write(c.contents);
    plat::WipedString secret;
    ASSERT_TRUE(toolbase::loadSecret(file_, "SECRET_SOURCE_TEST", &secret));
    EXPECT_STREQ(secret.text(), c.expected);
  }
  unlink(file_.c_str());

  plat::WipedString secret;
  ASSERT_TRUE(toolbase::loadSecret("", "SECRET_SOURCE_TEST", &secret));
  EXPECT_STREQ(secret.text(), "from env");
  unsetenv("SECRET_SOURCE_TEST");
  plat::WipedString none;
  EXPECT_FALSE(toolbase::loadSecret("", "SECRET_SOURCE_TEST", &none));
  EXPECT_EQ(none.text(), nullptr);
  EXPECT_THROW(toolbase::loadSecret(file_, "SECRET_SOURCE_TEST", &none), std::runtime_error);
}

// The same rule as for key files: group or others may not even look.
TEST_F(SecretSourceTest, AFileOthersMayReadIsRefused) {
  struct Case {
    mode_t mode;
    bool taken;
  } cases[] = {{0600, true}, {0400, true}, {0644, false}, {0640, false}, {0604, false},
               {0602, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode);
    write("secret\n", c.mode);
    plat::WipedString secret;
    if (c.taken) {
      ASSERT_TRUE(toolbase::loadSecret(file_, "", &secret));
      EXPECT_STREQ(secret.text(), "secret");
      continue;
    }
    try {
      toolbase::loadSecret(file_, "", &secret);
      ADD_FAILURE() << "taken";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("(chmod 600 " + file_ + ")"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(secret.text(), nullptr);
    ASSERT_EQ(chmod(file_.c_str(), 0600), 0);
  }
}

// Once the secret read is wiped, none of the file's bytes stay in memory:
// no buffer the file went through is freed holding them. (The allocator
// writes its own links over a freed block's first 32 bytes: the text
// looked for lies past them.)
TEST_F(SecretSourceTest, WhatWasReadLeavesNoCopy) {
  if (!support::heapIsMeasured()) GTEST_SKIP() << support::kHeapNotMeasured;
  // On this stack only, which the search leaves out.
  const char secret[] = "Vq3n-a-pass-phrase-long-enough-to-outlast-the-links-7Hdk";
  const char after[] = "Zr8w-second-line-Lp2c";
  char contents[128];
  snprintf(contents, sizeof contents, "%s\n%s\n", secret, after);
  write(contents);
  {
    plat::WipedString read;
    ASSERT_TRUE(toolbase::loadSecret(file_, "", &read));
    ASSERT_EQ(strcmp(read.text(), secret), 0);
  }
  const char* tail = secret + 36;
  EXPECT_FALSE(support::memoryHolds(tail, strlen(tail)));
  EXPECT_FALSE(support::memoryHolds(after, strlen(after)));
}

}  // namespace
