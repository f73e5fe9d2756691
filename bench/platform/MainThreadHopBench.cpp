// One hop to the main thread: another thread posts a call through the core
// interface, the loop (blocked in poll) wakes and runs it. Reported in
// microseconds per hop, beside two limits: the bare eventfd wake-up of a
// poll from another thread (whose poster is quick enough that the poller has
// often not yet gone to sleep), and the loop's own share (post and run on the
// loop's thread, no wake-up). Most of a hop is the sleeping thread's wake-up.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "pp/CompletionCallback.h"
#include "pp/Core.h"
#include "pp/MainLoop.h"
#include "pp/Module.h"

namespace {

// A thread that does `work` each time it is asked, spinning in between so
// that handing it the request costs next to nothing.
template <typename Work>
class Poster {
 public:
  explicit Poster(Work work) : mWork(work), mThread([this] { loop(); }) {}
  ~Poster() {
    mStop = true;
    mThread.join();
  }
  void request() { mRequests.fetch_add(1, std::memory_order_release); }

 private:
  void loop() {
    std::uint64_t served = 0;
    while (!mStop.load(std::memory_order_relaxed)) {
      if (mRequests.load(std::memory_order_acquire) == served) continue;
      ++served;
      mWork();
    }
  }

  Work mWork;
  std::atomic<std::uint64_t> mRequests{0};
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
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  auto wake = [fd] {
    const std::uint64_t one = 1;
    benchmark::DoNotOptimize(write(fd, &one, sizeof one));
  };
  {
    Poster<decltype(wake)> poster(wake);
    for (auto _ : state) {
      poster.request();
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, -1);
      std::uint64_t count;
      benchmark::DoNotOptimize(read(fd, &count, sizeof count));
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
