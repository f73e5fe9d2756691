// The files the host keeps: the known servers (one identity per host:port,
// replaced in place, read back by the next run, every other line kept) and
// the client key. Runs that write one file at once all end with what the
// file then holds; a symbolic link in either file's place is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/KnownServers.h"
#include "plat/WipedString.h"
#include "support/files/TempFolder.h"
#include "toolbase/KeyFile.h"

namespace {

class KnownServersTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  void TearDown() override { EXPECT_TRUE(folder_.remove()); }

  std::string path(const std::string& name) const { return folder_.path() + "/" + name; }
  static std::string text(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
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
  EXPECT_EQ(text(known), before + counting + last);
  servers.store("a:1", "sha256:new");
  servers.store("d:4", "sha256:dd");
  EXPECT_EQ(text(known), before + "a:1 sha256:new\n" + last + "\nd:4 sha256:dd\n");
  EXPECT_EQ(host::KnownServers(known).find("a:1"), "sha256:new");
}

// Several runs at once on one fresh file, each from its own start: every
// run succeeds and ends with what the file holds, nothing of a run is lost
// and nothing is left beside the file.
TEST_F(KnownServersTest, RunsWritingOneFileAtOnceAllEndWithWhatItHolds) {
  constexpr int kRuns = 30;
  // Holds each run until all have reached it (or a second passed, for a
  // writer that lets only one run through).
  struct Gate {
    std::mutex mutex;
    std::condition_variable all;
    int arrived = 0;
    void pass() {
      std::unique_lock<std::mutex> hold(mutex);
      if (++arrived == kRuns) all.notify_all();
      all.wait_for(hold, std::chrono::seconds(1), [&] { return arrived >= kRuns; });
    }
  };
  struct Case {
    const char* name;
    const char* file;
    // Run `run` of the race, past `gate` at its racing point; answers what
    // the run ended with.
    std::function<std::string(const std::string& file, int run, Gate& gate)> race;
    // What the file must hold once every run ended with `ended`.
    std::function<void(const std::string& file, const std::vector<std::string>& ended)> check;
  } cases[] = {
      {"first runs make one client key", "keys/client-key",
       [](const std::string& file, int run, Gate& gate) {
         plat::WipedString key;
         toolbase::loadOrCreateKeyFile(
             file, "test",
             [&] {
               // Every run has found no key and makes its own.
               gate.pass();
               const std::string made = "00aa" + std::to_string(run);
               char* text = new char[made.size() + 1];
               made.copy(text, made.size());
               text[made.size()] = '\0';
               return text;
             },
             [](char* text) { plat::WipedString wiped; wiped.replace(text); }, &key);
         return std::string(key.text());
       },
       [](const std::string& file, const std::vector<std::string>& ended) {
         EXPECT_EQ(std::set<std::string>(ended.begin(), ended.end()).size(), 1u);
         EXPECT_EQ(text(file), ended[0] + "\n");
       }},
      {"hosts remember different servers", "known",
       [](const std::string& file, int run, Gate& gate) {
         host::KnownServers servers(file);  // read before any run stored
         gate.pass();
         servers.store("host" + std::to_string(run) + ":1", "sha256:" + std::to_string(run));
         return servers.find("host" + std::to_string(run) + ":1");
       },
       [](const std::string& file, const std::vector<std::string>& ended) {
         host::KnownServers servers(file);
         for (int run = 0; run < kRuns; ++run) {
           EXPECT_EQ(ended[run], "sha256:" + std::to_string(run));
           EXPECT_EQ(servers.find("host" + std::to_string(run) + ":1"), ended[run]) << run;
         }
       }},
      {"hosts remember one server", "known",
       [](const std::string& file, int run, Gate& gate) {
         host::KnownServers servers(file);
         gate.pass();
         servers.store("one:1", "sha256:" + std::to_string(run));
         return servers.find("one:1");
       },
       [](const std::string& file, const std::vector<std::string>& ended) {
         // One line: the last run's, which read every earlier one.
         const std::string all = text(file);
         EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1) << all;
         EXPECT_NE(std::find(ended.begin(), ended.end(), host::KnownServers(file).find("one:1")),
                   ended.end());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path(c.file);
    Gate gate;
    std::vector<std::string> ended(kRuns), failures;
    std::mutex failed;
    std::vector<std::thread> runs;
    for (int run = 0; run < kRuns; ++run) {
      runs.emplace_back([&, run] {
        try {
          ended[run] = c.race(file, run, gate);
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> hold(failed);
          failures.push_back(e.what());
        }
      });
    }
    for (std::thread& t : runs) t.join();
    EXPECT_EQ(failures, std::vector<std::string>());
    c.check(file, ended);
    const size_t slash = file.rfind('/');
    EXPECT_EQ(support::names(file.substr(0, slash)), std::set<std::string>{file.substr(slash + 1)});
    EXPECT_TRUE(folder_.clear());
  }
}

// Both kept files refuse a symbolic link in their place, whether read or
// written: the link stays a link, and the file it names is untouched.
TEST_F(KnownServersTest, ALinkInAKeptFilesPlaceIsRefused) {
  struct Case {
    const char* name;
    // Uses the file `link` once makeLink() has put the link there.
    std::function<void(const std::string& link, const std::function<void()>& makeLink)> use;
  } cases[] = {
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
             link, "test", [] { return new char[3]{'a', 'b', '\0'}; },
             [](char* text) { delete[] text; }, &key);
       }},
      {"key written",
       [](const std::string& link, const std::function<void()>& makeLink) {
         makeLink();
         toolbase::writeKeyFile(link, "ccdd");
       }},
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
  const std::string target = path("target");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(target, "aabb\n");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string link = path(std::string("link ") + c.name);
    std::string line;
    try {
      c.use(link, [&] { ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0); });
    } catch (const std::runtime_error& e) {
      line = e.what();
    }
    EXPECT_NE(line.find(link + " is a symbolic link"), std::string::npos) << line;
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(text(target), "aabb\n");
  }
}

}  // namespace
