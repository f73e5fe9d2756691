// Secrets come from a file's first line or from the environment, the file
// winning; a missing file is an error, an unset variable is "none".
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "plat/WipedString.h"
#include "toolbase/SecretSource.h"

namespace {

TEST(SecretSourceTest, FileFirstLineThenEnvironment) {
  char name[] = "/tmp/secretsourcetest.XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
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
    std::ofstream(name, std::ios::binary | std::ios::trunc) << c.contents;
    plat::WipedString secret;
    ASSERT_TRUE(toolbase::loadSecret(name, "SECRET_SOURCE_TEST", &secret));
    EXPECT_STREQ(secret.text(), c.expected);
  }
  unlink(name);

  plat::WipedString secret;
  ASSERT_TRUE(toolbase::loadSecret("", "SECRET_SOURCE_TEST", &secret));
  EXPECT_STREQ(secret.text(), "from env");
  unsetenv("SECRET_SOURCE_TEST");
  plat::WipedString none;
  EXPECT_FALSE(toolbase::loadSecret("", "SECRET_SOURCE_TEST", &none));
  EXPECT_EQ(none.text(), nullptr);
  EXPECT_THROW(toolbase::loadSecret(name, "SECRET_SOURCE_TEST", &none), std::runtime_error);
}

}  // namespace
