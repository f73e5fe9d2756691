/*
 * Checks that a FrameTraceFile passes every placer call through to the placer it wraps unchanged.
 * It also writes one line per marked moment to its file, each line starting with a microsecond
 * time. Of everything posted, only the module's region callback adds an "update" line. A
 * successful open makes the file owner-only, and a failed open names the path, creates nothing and
 * leaves later marks harmless.
 */
#include "host/FrameTraceFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files/TempFolder.h"

namespace {

using Event = web::FrameTrace::Event;

// A placer that notes what reaches it.
struct NotingPlacer : web::FramePlacer {
  void instanceMade() override { calls.push_back("made"); }
  void posted(const pp::Var& message) override {
    calls.push_back(message.is_string() ? message.AsString() : "(no text)");
  }
  // The placement is fixed and distinctive, so the test can see that the trace returns the inner
  // placer's answer as it is.
  web::FramePlacement place(const pp::Size&) override {
    calls.push_back("place");
    return web::FramePlacement{1, 2, 3, 4, 5, 6};
  }
  std::vector<std::string> calls;
};

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  // A file that cannot be opened gives no lines, and the empty list then fails the comparison.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each line without its time, which must be a plausible wall clock in
// microseconds that never goes back.
std::vector<std::string> withoutTimes(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  long long last = 0;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    long long micros = 0;
    in >> micros;
    // 1600000000 seconds in microseconds. A line that does not start with a number leaves micros
    // at 0 and fails here.
    EXPECT_GT(micros, 1600000000LL * 1000000) << line;
    EXPECT_GE(micros, last) << line;
    last = micros;
    std::string rest;
    std::getline(in, rest);
    // The guard is needed because substr(1) on an empty string throws. Otherwise it drops the one
    // separator after the time.
    out.push_back(rest.empty() ? rest : rest.substr(1));
  }
  return out;
}

TEST(FrameTraceFile, WritesALinePerMomentAndAnUpdateForEachRegionCallbackPosted) {
  support::TempFolder folder;
  NotingPlacer placer;
  const std::string path = folder.path() + "/trace";
  {
    host::FrameTraceFile trace(placer);
    std::string error;
    ASSERT_TRUE(trace.open(path, &error)) << error;
    // What the module posts: only its region callback is an update; the
    // placer hears everything, as it would without the trace.
    const std::vector<std::string> posted = {
        R"({"args":[0,0,10,10],"name":"onRegionUpdated","type":"callback"})",
        R"({"args":[640,480],"name":"onSizeChanged","type":"callback"})",
        R"({"id":3,"result":"onRegionUpdated","type":"response"})",
    };
    for (const std::string& text : posted) trace.posted(pp::Var(text));
    // A value that is not a string reaches the placer as "(no text)" and adds no trace line.
    trace.posted(pp::Var(7));
    trace.instanceMade();
    EXPECT_TRUE(trace.place(pp::Size(8, 8)) == (web::FramePlacement{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(placer.calls, (std::vector<std::string>{posted[0], posted[1], posted[2], "(no text)",
                                                      "made", "place"}));
    // The expected lines show how marks are written: kFlushed 4,0 becomes "flushed 4", kSent 4,2
    // becomes "sent 4 2", and kWritten 0,2 becomes "written 2".
    trace.mark(Event::kFlushed, 4, 0);
    trace.mark(Event::kTaken, 4, 0);
    trace.mark(Event::kSent, 4, 2);
    trace.mark(Event::kWritten, 0, 2);
    trace.mark(Event::kShown, 0, 2);
  }
  EXPECT_EQ(withoutTimes(linesOf(path)),
            (std::vector<std::string>{"update", "flushed 4", "taken 4", "sent 4 2", "written 2",
                                      "shown 2"}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner's read and write bits may be set.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FrameTraceFile, AFileThatCannotBeMadeIsSaidAndTracesNothing) {
  support::TempFolder folder;
  // The link points at nothing. Opening through it must fail, just as for the missing folder and
  // the folder itself.
  ASSERT_EQ(::symlink("elsewhere", (folder.path() + "/link").c_str()), 0);
  const std::vector<std::string> paths = {folder.path() + "/no/such/folder/trace",
                                          folder.path() + "/link", folder.path()};
  for (const std::string& path : paths) {
    NotingPlacer placer;
    host::FrameTraceFile trace(placer);
    std::string error;
    EXPECT_FALSE(trace.open(path, &error)) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    trace.mark(Event::kFlushed, 1, 0);  // nothing to write to: no harm
  }
  // Only the link remains, so no failed open created a file anywhere.
  EXPECT_EQ(support::names(folder.path()), (std::set<std::string>{"link"}));
}

}  // namespace
