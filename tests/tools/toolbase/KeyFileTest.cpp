// Key files: written whole as mode 0600 in new 0700 folders, replaced in
// place, read back without their line end; files others may read, that are
// not regular files or hold nothing are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "plat/WipedString.h"
#include "support/files/TempFolder.h"
#include "toolbase/KeyFile.h"

namespace {

class KeyFileTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  void TearDown() override { EXPECT_TRUE(folder_.remove()); }
  std::string path(const std::string& name) const { return folder_.path() + "/" + name; }
  static unsigned mode(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  support::TempFolder folder_{"keyfiletest"};
};

TEST_F(KeyFileTest, WritesPrivatelyAndReplacesWhole) {
  const std::string key = path("a/b/key");
  plat::WipedString text;
  EXPECT_FALSE(toolbase::readKeyFile(key, &text));
  toolbase::writeKeyFile(key, "00aa11bb");
  EXPECT_EQ(mode(key), 0600u);
  EXPECT_EQ(mode(path("a")), 0700u);
  EXPECT_EQ(mode(path("a/b")), 0700u);
  ASSERT_TRUE(toolbase::readKeyFile(key, &text));
  EXPECT_STREQ(text.text(), "00aa11bb");
  toolbase::writeKeyFile(key, "ccdd");
  ASSERT_TRUE(toolbase::readKeyFile(key, &text));
  EXPECT_STREQ(text.text(), "ccdd");
  EXPECT_EQ(support::names(path("a/b")).size(), 1u);  // nothing left beside it
}

TEST_F(KeyFileTest, RefusesWhatIsNoPrivateKeyFile) {
  struct Case {
    const char* name;
    const char* contents;  // null: a folder
    unsigned mode;
  } cases[] = {{"group-readable", "aabb", 0640},
               {"world-readable", "aabb", 0604},
               {"empty", "", 0600},
               {"only a line end", "\n", 0600},
               {"folder", nullptr, 0700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path(c.name);
    if (c.contents) {
      std::ofstream(p) << c.contents;
    } else {
      ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
    }
    ASSERT_EQ(chmod(p.c_str(), c.mode), 0);
    plat::WipedString text;
    EXPECT_THROW(toolbase::readKeyFile(p, &text), std::runtime_error);
    EXPECT_EQ(text.text(), nullptr);
  }
}

TEST_F(KeyFileTest, MakesAMissingKeyOnceAndReusesIt) {
  int made = 0;
  auto generate = [&] {
    ++made;
    char* text = new char[5];
    std::char_traits<char>::copy(text, "beef", 5);
    return text;
  };
  auto release = [](char* t) {
    plat::WipedString wiped;
    wiped.replace(t);
  };
  for (int run = 0; run < 2; ++run) {
    plat::WipedString text;
    toolbase::loadOrCreateKeyFile(path("key"), "test", generate, release, &text);
    EXPECT_STREQ(text.text(), "beef");
  }
  EXPECT_EQ(made, 1);
  plat::WipedString none;
  EXPECT_THROW(toolbase::loadOrCreateKeyFile(
                   path("other"), "test", [] { return static_cast<char*>(nullptr); }, release,
                   &none),
               std::runtime_error);
}

}  // namespace
