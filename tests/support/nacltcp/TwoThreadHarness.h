// support::TwoThreadHarness: the two threads of a browser bearer connection
// in a test. The loop thread plays the browser's main thread: it makes a
// PluginHost (main loop and module) and the plug-in instance
// (nacl::SocketManagerProvider under kInstance), then runs the loop. The
// viewer thread makes the viewer's side (queued bearer callbacks whose
// native context is that instance, and a ViewerThreadRunner) and runs the
// tasks the test hands it. The test's own thread only hands out tasks and
// waits for them; neither of the two ever waits for the other.
//
// While the harness lives, the stand-in's sockets check that every call on
// their transport comes from the loop thread, and names never reach the
// system's resolver: numeric addresses resolve, kHeldName resolves to
// 127.0.0.1 once releaseHeldLookups() is called, any other name fails.
//
// Make it on the test's thread; destroy it there, after every object a task
// left on the viewer thread.
#ifndef SUPPORT_NACLTCP_TWOTHREADHARNESS_H
#define SUPPORT_NACLTCP_TWOTHREADHARNESS_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "pp/Types.h"
#include "support/bearers/QueuedBearerCallbacks.h"
#include "support/bearers/ViewerThreadRunner.h"

namespace nacl {
class SocketManagerProvider;
}

namespace support {

class PluginHost;

class TwoThreadHarness {
 public:
  static constexpr PP_Instance kInstance = 1;
  // A host name whose lookup waits for releaseHeldLookups().
  static constexpr const char* kHeldName = "held.test";

  // What a viewer task works with; made and destroyed on the viewer thread.
  struct Viewer {
    Viewer();
    QueuedBearerCallbacks callbacks;
    ViewerThreadRunner runner;
  };

  TwoThreadHarness();
  // Ends the viewer thread, settles the loop, destroys the instance (and its
  // sockets), drains and ends the loop thread. Fails the test when any
  // exception reached the main loop.
  ~TwoThreadHarness();

  TwoThreadHarness(const TwoThreadHarness&) = delete;
  TwoThreadHarness& operator=(const TwoThreadHarness&) = delete;

  // Runs `task` on the viewer thread. True once it has returned (what it
  // throws is thrown here); false when `timeout` passed first (it is still
  // running, or still queued).
  bool onViewer(const std::function<void(Viewer&)>& task,
                std::chrono::milliseconds timeout = std::chrono::seconds(120));
  // Runs `task` on the loop thread between two callbacks and waits for it.
  void onLoop(const std::function<void()>& task);
  // Waits until the loop has nothing queued and no lookup is in flight, so
  // that every disconnect posted has been carried out. False on time-out.
  bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Keeps the loop thread inside one callback until released (or
  // destroyed): nothing posted meanwhile runs.
  class LoopHold {
   public:
    ~LoopHold() { release(); }
    void release();

   private:
    friend class TwoThreadHarness;
    std::promise<void> release_;
    bool released_ = false;
  };
  std::unique_ptr<LoopHold> holdLoop();

  // Lets every lookup of kHeldName, now and later, go on.
  static void releaseHeldLookups();

  std::thread::id loopThread() const { return loopThread_.get_id(); }
  std::thread::id viewerThread() const { return viewerThread_.get_id(); }
  // Sockets the instance's manager keeps now.
  std::size_t socketCount();
  // Exceptions the main loop caught so far.
  std::size_t caughtExceptions() const;
  // Transport calls made off the loop thread so far.
  static int transportCallsOffLoop();

 private:
  struct Task {
    std::function<void(Viewer&)> run;
    std::promise<void> done;
  };

  void runLoop(std::promise<void>& ready, std::shared_future<void> released);
  void runViewer();

  PluginHost* host_ = nullptr;                       // lives on the loop thread
  nacl::SocketManagerProvider* instance_ = nullptr;  // lives on the loop thread

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Task>> tasks_;  // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_

  std::promise<void> loopReleased_;  // set once the destructor's quit() is over
  std::thread loopThread_;
  std::thread viewerThread_;
};

}  // namespace support

#endif  // SUPPORT_NACLTCP_TWOTHREADHARNESS_H
