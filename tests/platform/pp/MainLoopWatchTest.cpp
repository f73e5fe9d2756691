// Watched descriptors on the main-thread loop: readiness by interest, hang-up,
// changes of interest, removal from inside a callback.
#include "pp/MainLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

using testing::ElementsAre;

// A connected pair of stream sockets, closed at the end of the test.
class SocketPair {
 public:
  SocketPair() {
    // If socketpair fails both ends are -1, which the fixture's SetUp rejects; SOCK_CLOEXEC keeps
    // the ends out of child processes.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~SocketPair() {
    closeEnd(0);
    closeEnd(1);
  }
  int end(int i) const { return fds_[i]; }
  // Closes an end only once: the end is set to -1, so the destructor skips any end already closed.
  void closeEnd(int i) {
    if (fds_[i] >= 0) close(fds_[i]);
    fds_[i] = -1;
  }
  void send(int i, char byte) { ASSERT_EQ(write(fds_[i], &byte, 1), 1); }
  char receive(int i) {
    char byte = 0;
    EXPECT_EQ(read(fds_[i], &byte, 1), 1);
    return byte;
  }

 private:
  int fds_[2];
};

// Fixture with one loop and one socket pair. A callback cannot use the id that watch returns while
// its own lambda is being built, so it removes itself through id_, set right after watch returns.
class MainLoopWatch : public testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(pair.end(0), 0); }

  pp::MainLoop loop;
  SocketPair pair;
  std::vector<unsigned> events;
  pp::MainLoop::WatchId id_ = 0;  // for callbacks that remove their own watch
};

// Each case uses a fresh pair and a callback that removes its own watch, so one idle run yields at
// most one event. A socket is writable at once, and interest 0 reports nothing even with data
// waiting.
TEST_F(MainLoopWatch, ReportsWhatIsReadyForTheInterestGiven) {
  struct Case {
    const char* name;
    unsigned interest;
    bool dataWaiting;
    std::vector<unsigned> expected;  // events of one idle run
  };
  const Case cases[] = {
      {"read, nothing waiting", pp::MainLoop::kReadable, false, {}},
      {"read, data waiting", pp::MainLoop::kReadable, true, {pp::MainLoop::kReadable}},
      {"write", pp::MainLoop::kWritable, false, {pp::MainLoop::kWritable}},
      {"both, data waiting",
       pp::MainLoop::kReadable | pp::MainLoop::kWritable,
       true,
       {pp::MainLoop::kReadable | pp::MainLoop::kWritable}},
      {"idle", 0, true, {}},
  };
  for (const Case& c : cases) {
    SocketPair p;
    if (c.dataWaiting) p.send(1, 'x');
    std::vector<unsigned> seen;
    const pp::MainLoop::WatchId id = loop.watch(p.end(0), c.interest, [&](unsigned e) {
      seen.push_back(e);
      loop.unwatch(id_);
    });
    id_ = id;
    loop.runUntilIdle();
    EXPECT_EQ(seen, c.expected) << c.name;
    loop.unwatch(id);
  }
}

TEST_F(MainLoopWatch, AReadableDescriptorIsReportedOnEveryStepUntilDrained) {
  int calls = 0;
  loop.watch(pair.end(0), pp::MainLoop::kReadable, [&](unsigned) {
    // Readiness is reported again on every step while the byte stays unread; the third call reads
    // it, so runUntilIdle counts three runs.
    if (++calls == 3) pair.receive(0);
  });
  pair.send(1, 'a');
  EXPECT_EQ(loop.runUntilIdle(), 3u);
  EXPECT_EQ(calls, 3);
}

TEST_F(MainLoopWatch, ThePeerClosingIsAHangUp) {
  id_ = loop.watch(pair.end(0), pp::MainLoop::kReadable, [&](unsigned e) {
    events.push_back(e);
    loop.unwatch(id_);
  });
  // Closing the peer gives one event with both hang-up and readable set.
  pair.closeEnd(1);
  loop.runUntilIdle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0] & pp::MainLoop::kHangUp);
  EXPECT_TRUE(events[0] & pp::MainLoop::kReadable);  // end of stream reads as 0 bytes
}

TEST_F(MainLoopWatch, InterestCanBeWithdrawnAndGivenBack) {
  const pp::MainLoop::WatchId id =
      loop.watch(pair.end(0), pp::MainLoop::kWritable, [&](unsigned e) {
        events.push_back(e);
        // Setting the interest to 0 stops further reports, so the second idle run sees nothing;
        // giving kWritable back brings one more event, after which the callback withdraws it
        // again.
        loop.setInterest(id_, 0);
      });
  id_ = id;
  loop.runUntilIdle();
  loop.runUntilIdle();
  EXPECT_THAT(events, ElementsAre(pp::MainLoop::kWritable));
  loop.setInterest(id, pp::MainLoop::kWritable);
  loop.runUntilIdle();
  EXPECT_THAT(events, ElementsAre(pp::MainLoop::kWritable, pp::MainLoop::kWritable));
  // An unknown id is refused with std::invalid_argument, whereas unwatch ignores one.
  EXPECT_THROW(loop.setInterest(id + 100, 0), std::invalid_argument);
}

// Both sockets are writable in the same step. The first registered callback is expected to run
// first, remove the second watch, and so keep it from being called.
TEST_F(MainLoopWatch, AWatchRemovedByAnEarlierCallbackOfTheSameStepIsNotCalled) {
  SocketPair other;
  bool secondCalled = false;
  pp::MainLoop::WatchId second = 0;
  const pp::MainLoop::WatchId first =
      loop.watch(pair.end(0), pp::MainLoop::kWritable, [&](unsigned) {
        loop.unwatch(second);
        loop.unwatch(id_);
      });
  id_ = first;
  second =
      loop.watch(other.end(0), pp::MainLoop::kWritable, [&](unsigned) { secondCalled = true; });
  loop.runUntilIdle();
  EXPECT_FALSE(secondCalled);
}

TEST_F(MainLoopWatch, DescriptorsAndPostedCallsShareOneLoop) {
  std::vector<int> order;
  // The callback reads the byte and posts a call, so the byte, 7, comes before the posted call's
  // 0.
  loop.watch(pair.end(0), pp::MainLoop::kReadable, [&](unsigned) {
    order.push_back(static_cast<int>(pair.receive(0)));
    loop.post([&](std::int32_t) { order.push_back(0); });
  });
  // The peer writes from another thread, so the run must wake from its wait for the descriptor.
  std::thread peer([&] { pair.send(1, 7); });
  EXPECT_TRUE(loop.runUntil([&] { return order.size() == 2; }, 10000));
  peer.join();
  EXPECT_THAT(order, ElementsAre(7, 0));
}

TEST_F(MainLoopWatch, BadRegistrationsAreRefused) {
  // A negative descriptor and a null callback are refused with std::invalid_argument.
  EXPECT_THROW(loop.watch(-1, pp::MainLoop::kReadable, [](unsigned) {}), std::invalid_argument);
  EXPECT_THROW(loop.watch(pair.end(0), pp::MainLoop::kReadable, nullptr), std::invalid_argument);
  loop.unwatch(12345);  // unknown ids are ignored
}

}  // namespace
