// One allocate/release round trip through the buffer pool (taking its lock
// as the bearer does), beside new[]/delete[] of the same block size as the
// limit. Steady state allocates nothing: the pooled block is reused.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "common/BufferAllocator.h"
#include "common/RefPtr.h"
#include "common/ScopedLock.h"

namespace {

void BM_NewDelete(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  for (auto _ : state) {
    uint8_t* block = new uint8_t[size];
    benchmark::DoNotOptimize(block);
    delete[] block;
  }
}
BENCHMARK(BM_NewDelete)->Arg(4096)->Arg(65536);

void BM_PoolRoundTrip(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  qov::RefPtr<qov::BufferAllocator> allocator(qov::BufferAllocator::create(size, 8));
  for (auto _ : state) {
    qov::RefPtr<qov::IBuffer> buffer;
    {
      qov::ScopedLock lock(*allocator);
      buffer = qov::RefPtr<qov::IBuffer>(allocator->allocateBuffer());
    }
    benchmark::DoNotOptimize(buffer->getBlockStart());
  }
}
BENCHMARK(BM_PoolRoundTrip)->Arg(4096)->Arg(65536);

}  // namespace
