// Checks that every file a tool keeps between runs must pass (key files,
// known servers): runs writing one file at once all end with what it then
// holds, and a symbolic link in the file's place is refused. Header only;
// the checks report through GoogleTest. The caller owns the folder.
#ifndef SUPPORT_FILES_KEPTFILECHECKS_H
#define SUPPORT_FILES_KEPTFILECHECKS_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

#include "support/files/TempFolder.h"

namespace support {

// How many runs race on one file.
constexpr int kRacingRuns = 30;

// Holds each run until all have reached it (or a second passed, for a
// writer that lets only one run through). Safe from any thread.
class RunGate {
 public:
  void pass() {
    std::unique_lock<std::mutex> hold(mutex_);
    if (++arrived_ == kRacingRuns) all_.notify_all();
    all_.wait_for(hold, std::chrono::seconds(1), [&] { return arrived_ >= kRacingRuns; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int arrived_ = 0;
};

// Run `run` of a race on `file`, past `gate` at its racing point; answers
// what the run ended with.
using RaceRun = std::function<std::string(const std::string& file, int run, RunGate& gate)>;
// What the file must hold once every run ended with `ended`.
using RaceCheck =
    std::function<void(const std::string& file, const std::vector<std::string>& ended)>;

// The whole of the file at `path` ("" when it cannot be read).
inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Runs kRacingRuns runs of `race` at once, each on its own thread, on the
// fresh `file` under `folder`: expects every run to succeed, calls `check`,
// expects nothing left beside the file, then empties `folder`.
inline void expectRunsAtOnceAgree(const TempFolder& folder, const std::string& file,
                                  const RaceRun& race, const RaceCheck& check) {
  RunGate gate;
  std::vector<std::string> ended(kRacingRuns), failures;
  std::mutex failed;
  std::vector<std::thread> runs;
  for (int run = 0; run < kRacingRuns; ++run) {
    runs.emplace_back([&, run] {
      try {
        ended[run] = race(file, run, gate);
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> hold(failed);
        failures.push_back(e.what());
      }
    });
  }
  for (std::thread& t : runs) t.join();
  EXPECT_EQ(failures, std::vector<std::string>());
  check(file, ended);
  const size_t slash = file.rfind('/');
  EXPECT_EQ(names(file.substr(0, slash)), std::set<std::string>{file.substr(slash + 1)});
  EXPECT_TRUE(folder.clear());
}

// Uses the file `link` once makeLink() has put the link there.
using LinkUse = std::function<void(const std::string& link, const std::function<void()>& makeLink)>;

// A use of a kept file through a link in its place: what it is, and the use.
struct LinkCase {
  const char* name;
  LinkUse use;
};

// Calls each case's `use` on "<folder>/link <name>" with a link there to a
// private file "<folder>/target": expects the use to be refused, naming the
// link, the link to stay a link and the file it names to be untouched.
inline void expectLinksRefused(const TempFolder& folder, const std::vector<LinkCase>& cases) {
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = folder.path() + "/target";
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "aabb\n";
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string link = folder.path() + "/link " + c.name;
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
    EXPECT_EQ(fileText(target), "aabb\n");
  }
}

}  // namespace support

#endif  // SUPPORT_FILES_KEPTFILECHECKS_H
