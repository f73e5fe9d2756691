// Key files: written whole as mode 0600 in new 0700 folders, replaced in
// place, read back without their line end; files others may read, that are
// not regular files or hold nothing are refused, and so is a symbolic link
// in a key file's place. First runs making the key at once all end with
// the one key the file holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "plat/WipedString.h"
#include "support/files/KeptFileChecks.h"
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
  // A key text as a generator gives it: a copy of `text`, made with new[].
  static char* made(const std::string& text) {
    char* copy = new char[text.size() + 1];
    text.copy(copy, text.size());
    copy[text.size()] = '\0';
    return copy;
  }
  // Releases a generated text, as loadOrCreateKeyFile's callers do.
  static void release(char* text) {
    plat::WipedString wiped;
    wiped.replace(text);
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
  int generated = 0;
  auto generate = [&] {
    ++generated;
    return made("beef");
  };
  for (int run = 0; run < 2; ++run) {
    plat::WipedString text;
    toolbase::loadOrCreateKeyFile(path("key"), "test", generate, release, &text);
    EXPECT_STREQ(text.text(), "beef");
  }
  EXPECT_EQ(generated, 1);
  plat::WipedString none;
  EXPECT_THROW(
      toolbase::loadOrCreateKeyFile(
          path("other"), "test", [] { return static_cast<char*>(nullptr); }, release, &none),
      std::runtime_error);
}

// Several first runs at once, each finding no key and making its own:
// every run succeeds and ends with the one key the file holds, and nothing
// is left beside it.
TEST_F(KeyFileTest, FirstRunsAtOnceMakeOneKey) {
  support::expectRunsAtOnceAgree(
      folder_, path("keys/client-key"),
      [](const std::string& file, int run, support::RunGate& gate) {
        plat::WipedString key;
        toolbase::loadOrCreateKeyFile(
            file, "test",
            [&] {
              // Every run has found no key and makes its own.
              gate.pass();
              return made("00aa" + std::to_string(run));
            },
            release, &key);
        return std::string(key.text());
      },
      [](const std::string& file, const std::vector<std::string>& ended) {
        EXPECT_EQ(std::set<std::string>(ended.begin(), ended.end()).size(), 1u);
        EXPECT_EQ(support::fileText(file), ended[0] + "\n");
      });
}

// A symbolic link in a key file's place is refused, whether read or
// written: the link stays a link, and the file it names is untouched.
TEST_F(KeyFileTest, ALinkInTheFilesPlaceIsRefused) {
  const std::vector<support::LinkCase> cases = {
      {"key read",
       [](const std::string& link, const std::function<void()>& makeLink) {
         makeLink();
         plat::WipedString key;
         toolbase::readKeyFile(link, &key);
       }},
      {"key made",
       [](const std::string& link, const std::function<void()>& makeLink) {
         makeLink();
         plat::WipedString key;
         toolbase::loadOrCreateKeyFile(
             link, "test", [] { return made("ab"); }, release, &key);
       }},
      {"key written",
       [](const std::string& link, const std::function<void()>& makeLink) {
         makeLink();
         toolbase::writeKeyFile(link, "ccdd");
       }},
  };
  support::expectLinksRefused(folder_, cases);
}

}  // namespace
