// Reading 1 MiB from a buffered input stream, in bytes per second: byte by
// byte, 32 bits at a time, and in blocks copied into the caller's memory.
// The stream is filled by memcpy from a source block, as a socket stream is
// filled from the kernel, and a checkpoint is set after every 4 KiB unit,
// as protocol readers do. So every byte is copied twice (into the stream's
// buffer, then out of it): BM_TwoCopiesFloor makes exactly these two copies
// through a buffer of the stream's size, the floor every read is set
// beside in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "rdr/BufferedInStream.h"

namespace {

constexpr size_t kTotal = 1 << 20;
constexpr size_t kUnit = 4096;

std::vector<uint8_t> makeSource() {
  std::vector<uint8_t> data(kTotal);
  for (size_t i = 0; i < kTotal; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  return data;
}

const std::vector<uint8_t>& source() {
  static const std::vector<uint8_t> data = makeSource();
  return data;
}

// Serves the source block over and over.
class SourceInStream : public rdr::BufferedInStream {
 protected:
  size_t fillBuffer(uint8_t* dest, size_t maxLength) override {
    size_t n = std::min(maxLength, kTotal - at_);
    memcpy(dest, source().data() + at_, n);
    at_ = (at_ + n) % kTotal;
    return n;
  }

 private:
  size_t at_ = 0;
};

void BM_TwoCopiesFloor(benchmark::State& state) {
  std::vector<uint8_t> buffer(rdr::BufferedInStream::kDefaultBufSize), dest(kTotal);
  for (auto _ : state) {
    for (size_t at = 0; at < kTotal; at += buffer.size()) {
      const size_t n = std::min(buffer.size(), kTotal - at);
      memcpy(buffer.data(), source().data() + at, n);
      benchmark::DoNotOptimize(buffer.data());
      memcpy(dest.data() + at, buffer.data(), n);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
}
BENCHMARK(BM_TwoCopiesFloor);

void BM_ReadU8(benchmark::State& state) {
  SourceInStream in;
  for (auto _ : state) {
    uint32_t sum = 0;
    for (size_t unit = 0; unit < kTotal; unit += kUnit) {
      for (size_t i = 0; i < kUnit; ++i) sum += in.readU8();
      in.setCheckpoint();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
}
BENCHMARK(BM_ReadU8);

void BM_ReadU32(benchmark::State& state) {
  SourceInStream in;
  for (auto _ : state) {
    uint32_t sum = 0;
    for (size_t unit = 0; unit < kTotal; unit += kUnit) {
      for (size_t i = 0; i < kUnit; i += 4) sum += in.readU32();
      in.setCheckpoint();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
}
BENCHMARK(BM_ReadU32);

// Block copies into the caller's memory, as a raw-pixel decoder does.
void BM_ReadBlocks(benchmark::State& state) {
  const size_t block = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> dest(kTotal);
  SourceInStream in;
  for (auto _ : state) {
    for (size_t at = 0; at < kTotal; at += block) {
      in.readBytesInto(dest.data() + at, block);
      if (at % kUnit == 0) in.setCheckpoint();
    }
    in.setCheckpoint();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
}
BENCHMARK(BM_ReadBlocks)->Arg(16)->Arg(256)->Arg(4096);

}  // namespace
