// The known servers the host keeps: one identity per host:port, replaced
// in place, read back by the next run, every other line kept. Runs that
// write the file at once all end with what it then holds; a symbolic link
// in its place is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/KnownServers.h"
#include "support/files/KeptFileChecks.h"
#include "support/files/TempFolder.h"

namespace {

class KnownServersTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  void TearDown() override { EXPECT_TRUE(folder_.remove()); }

  std::string path(const std::string& name) const { return folder_.path() + "/" + name; }
  static void write(const std::string& p, const std::string& contents) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << contents;
  }

  support::TempFolder folder_{"knownservers"};
};

TEST_F(KnownServersTest, StoredIdentitiesAreFoundByTheNextRun) {
  const std::string known = path("sub/known");
  {
    host::KnownServers servers(known);  // no file yet
    EXPECT_EQ(servers.find("a:1"), "");
    servers.store("a:1", "sha256:aa");
    servers.store("b:2", "sha256:bb");
    servers.store("a:1", "sha256:cc");  // replaced
    servers.store("c:3", "has space");  // never stored: it could not be read back
  }
  std::ofstream(known, std::ios::app) << "\n# a comment\nonly-a-server\n";
  host::KnownServers servers(known);
  EXPECT_EQ(servers.find("a:1"), "sha256:cc");
  EXPECT_EQ(servers.find("b:2"), "sha256:bb");
  EXPECT_EQ(servers.find("c:3"), "");
  EXPECT_EQ(servers.find("only-a-server"), "");
}

// Storing changes the one line that counts for the server, or adds one:
// comments, lines it does not understand, extra fields and line ends stay.
TEST_F(KnownServersTest, StoringKeepsEveryLineItDoesNotChange) {
  const std::string known = path("known");
  const std::string before =
      "# trusted by hand\n"
      "\n"
      "a:1 sha256:old\n"
      "not an entry line?\n"
      "lonely\n"
      "b:2 sha256:bb added 2024-01-01\r\n";
  const std::string counting = "a:1 sha256:aa  # the later one counts\n";
  const std::string last = "\tc:3\tsha256:cc";  // no line end
  write(known, before + counting + last);
  host::KnownServers servers(known);
  EXPECT_EQ(servers.find("a:1"), "sha256:aa");
  servers.store("b:2", "sha256:bb");  // already so: nothing is written
  EXPECT_EQ(support::fileText(known), before + counting + last);
  servers.store("a:1", "sha256:new");
  servers.store("d:4", "sha256:dd");
  EXPECT_EQ(support::fileText(known), before + "a:1 sha256:new\n" + last + "\nd:4 sha256:dd\n");
  EXPECT_EQ(host::KnownServers(known).find("a:1"), "sha256:new");
}

// Several runs at once on one fresh file, each from its own start: every
// run succeeds and ends with what the file holds, nothing of a run is lost
// and nothing is left beside the file.
TEST_F(KnownServersTest, RunsWritingOneFileAtOnceAllEndWithWhatItHolds) {
  using support::kRacingRuns;
  using support::RunGate;
  struct Case {
    const char* name;
    support::RaceRun race;
    support::RaceCheck check;
  } cases[] = {
      {"hosts remember different servers",
       [](const std::string& file, int run, RunGate& gate) {
         host::KnownServers servers(file);  // read before any run stored
         gate.pass();
         servers.store("host" + std::to_string(run) + ":1", "sha256:" + std::to_string(run));
         return servers.find("host" + std::to_string(run) + ":1");
       },
       [](const std::string& file, const std::vector<std::string>& ended) {
         host::KnownServers servers(file);
         for (int run = 0; run < kRacingRuns; ++run) {
           EXPECT_EQ(ended[run], "sha256:" + std::to_string(run));
           EXPECT_EQ(servers.find("host" + std::to_string(run) + ":1"), ended[run]) << run;
         }
       }},
      {"hosts remember one server",
       [](const std::string& file, int run, RunGate& gate) {
         host::KnownServers servers(file);
         gate.pass();
         servers.store("one:1", "sha256:" + std::to_string(run));
         return servers.find("one:1");
       },
       [](const std::string& file, const std::vector<std::string>& ended) {
         // One line: the last run's, which read every earlier one.
         const std::string all = support::fileText(file);
         EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1) << all;
         EXPECT_NE(std::find(ended.begin(), ended.end(), host::KnownServers(file).find("one:1")),
                   ended.end());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::expectRunsAtOnceAgree(folder_, path("known"), c.race, c.check);
  }
}

// The file refuses a symbolic link in its place, whether read or written:
// the link stays a link, and the file it names is untouched.
TEST_F(KnownServersTest, ALinkInTheFilesPlaceIsRefused) {
  const std::vector<support::LinkCase> cases = {
      {"known servers read",
       [](const std::string& link, const std::function<void()>& makeLink) {
         makeLink();
         host::KnownServers servers(link);
       }},
      {"known servers stored",
       [](const std::string& link, const std::function<void()>& makeLink) {
         host::KnownServers servers(link);  // no file yet
         makeLink();
         servers.store("a:1", "sha256:aa");
       }},
  };
  support::expectLinksRefused(folder_, cases);
}

}  // namespace
