// The session library's recursive mutex, which guards the shared frame
// buffer (the engine locks it per rectangle, the main thread for a whole-frame
// copy), beside std::recursive_mutex as the limit; and a full-frame copy with
// and without the lock, which is how long the main thread holds it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "thread/Lock.h"
#include "thread/Mutex.h"
#include "thread/ReadWriteLock.h"

namespace {

void BM_StdRecursiveMutex(benchmark::State& state) {
  static std::recursive_mutex mutex;
  for (auto _ : state) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StdRecursiveMutex)->ThreadRange(1, 4);

void BM_ThreadLock(benchmark::State& state) {
  static thread::Mutex mutex;
  for (auto _ : state) {
    thread::Lock lock(mutex);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ThreadLock)->ThreadRange(1, 4);

constexpr size_t kFrameBytes = 1920 * 1080 * 4;

void BM_FrameCopy(benchmark::State& state) {
  std::vector<char> frame(kFrameBytes, 1), copy(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_FrameCopy);

void BM_FrameCopyUnderReadLock(benchmark::State& state) {
  thread::ReadWriteLock lock;
  std::vector<char> frame(kFrameBytes, 1), copy(kFrameBytes);
  for (auto _ : state) {
    thread::Lock reader(lock.getReadLockable());
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_FrameCopyUnderReadLock);

}  // namespace
