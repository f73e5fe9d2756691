// The floor for a synchronous hop to another thread and back: two
// condition variables, the peer sleeping between hops as a viewer thread
// does. Benches of control messages register it beside their own figure;
// `hops` round trips per iteration for a path that crosses threads twice.
#ifndef BENCH_COMMON_BAREHOP_H
#define BENCH_COMMON_BAREHOP_H

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace benchcommon {

inline void bareConditionVariableHops(benchmark::State& state, int hops) {
  std::mutex thereMutex, backMutex;
  std::condition_variable there, back;
  bool sent = false, answered = false, done = false;
  std::thread peer([&] {
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(thereMutex);
        there.wait(hold, [&] { return sent || done; });
        if (done) return;
        sent = false;
      }
      std::lock_guard<std::mutex> hold(backMutex);
      answered = true;
      back.notify_one();
    }
  });
  for (auto _ : state) {
    for (int hop = 0; hop < hops; ++hop) {
      {
        std::lock_guard<std::mutex> hold(thereMutex);
        sent = true;
        there.notify_one();
      }
      std::unique_lock<std::mutex> hold(backMutex);
      back.wait(hold, [&] { return answered; });
      answered = false;
    }
  }
  {
    std::lock_guard<std::mutex> hold(thereMutex);
    done = true;
    there.notify_one();
  }
  peer.join();
}

inline void bareConditionVariableHop(benchmark::State& state) {
  bareConditionVariableHops(state, 1);
}

}  // namespace benchcommon

#endif  // BENCH_COMMON_BAREHOP_H
