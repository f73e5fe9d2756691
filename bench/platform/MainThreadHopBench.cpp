// One hop to the main thread, in microseconds per round trip, beside a bare
// eventfd round trip with the same sleeps (the limit) and the loop's own
// share with no sleep at all.
//   BM_MainThreadHop        the bench thread wakes a poster thread blocked in
//                           poll (one wake-up), which posts a call through the
//                           core interface; the loop, blocked in poll, wakes
//                           and runs it (the second wake-up).
//   BM_EventfdWakeBaseline  the same two wake-ups with nothing but eventfds:
//                           the poster, blocked in poll, wakes and writes the
//                           bench thread's eventfd, on which it sleeps in poll.
//   BM_PostOnTheLoopThread  a call posted on the loop's own thread and run by
//                           the next step: no thread sleeps or wakes.
// Both sides of every wake-up are really asleep: the poster sleeps until
// asked, and the bench thread asks before it goes to sleep itself, which it
// does long before a sleeping poster is running again.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "pp/CompletionCallback.h"
#include "pp/Core.h"
#include "pp/MainLoop.h"
#include "pp/Module.h"

namespace {

// Blocks until fd is readable and drains it.
void sleepOn(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0) {
  }
  std::uint64_t count;
  benchmark::DoNotOptimize(read(fd, &count, sizeof count));
}

void wake(int fd) {
  const std::uint64_t one = 1;
  benchmark::DoNotOptimize(write(fd, &one, sizeof one));
}

// A thread that sleeps in poll until asked, then does `work`.
template <typename Work>
class Poster {
 public:
  explicit Poster(Work work)
      : mWork(work), mRequests(eventfd(0, EFD_CLOEXEC)), mThread([this] { loop(); }) {}
  ~Poster() {
    mStop = true;
    wake(mRequests);
    mThread.join();
    close(mRequests);
  }
  void request() { wake(mRequests); }

 private:
  void loop() {
    for (;;) {
      sleepOn(mRequests);
      if (mStop.load()) return;
      mWork();
    }
  }

  Work mWork;
  const int mRequests;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

void BM_MainThreadHop(benchmark::State& state) {
  pp::MainLoop loop;
  pp::Module module;
  module.attachMainLoop(loop);
  pp::Core* core = module.core();
  std::uint64_t ran = 0;
  auto onMain = [](void* data, std::int32_t) { ++*static_cast<std::uint64_t*>(data); };
  auto post = [&] { core->CallOnMainThread(0, pp::CompletionCallback(onMain, &ran), 0); };
  Poster<decltype(post)> poster(post);
  for (auto _ : state) {
    const std::uint64_t target = ran + 1;
    poster.request();
    loop.runUntil([&] { return ran == target; });
  }
}
BENCHMARK(BM_MainThreadHop)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EventfdWakeBaseline(benchmark::State& state) {
  const int fd = eventfd(0, EFD_CLOEXEC);
  {
    Poster<std::function<void()>> poster([fd] { wake(fd); });
    for (auto _ : state) {
      poster.request();
      sleepOn(fd);
    }
  }
  close(fd);
}
BENCHMARK(BM_EventfdWakeBaseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The loop's own share of a hop: a call posted on the loop's thread and run
// by the next step, with no thread to wake.
void BM_PostOnTheLoopThread(benchmark::State& state) {
  pp::MainLoop loop;
  pp::Module module;
  module.attachMainLoop(loop);
  pp::Core* core = module.core();
  std::uint64_t ran = 0;
  auto onMain = [](void* data, std::int32_t) { ++*static_cast<std::uint64_t*>(data); };
  for (auto _ : state) {
    core->CallOnMainThread(0, pp::CompletionCallback(onMain, &ran), 0);
    loop.runUntilIdle();
  }
  benchmark::DoNotOptimize(ran);
}
BENCHMARK(BM_PostOnTheLoopThread)->Unit(benchmark::kMicrosecond);

}  // namespace
