// The sealed streams as the connection uses them: 1 MB written through
// AESOutStream (6600-byte messages) into memory, and read back through
// AESInStream in pieces of 1 KB and 4 KB (a unit read from a checkpoint
// must fit the 16800-byte buffer beside the message being opened), on the
// default AES path. Compare with BM_EaxSeal/BM_EaxOpen for the cost of the
// stream layer.
#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/AESInStream.h"
#include "crypto/AESOutStream.h"
#include "crypto/WipedBytes.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

constexpr size_t kTotal = 1 << 20;

crypto::WipedBytes benchKey() {
  crypto::WipedBytes key(16);
  for (size_t i = 0; i < 16; i++) key[i] = static_cast<uint8_t>(i * 7);
  return key;
}

std::vector<uint8_t> sealed(const std::vector<uint8_t>& plain) {
  rdr::MemOutStream sink;
  crypto::AESOutStream out(sink, benchKey());
  out.writeBytes(plain.data(), plain.size());
  out.flush();
  return std::vector<uint8_t>(sink.data(), sink.data() + sink.length());
}

void BM_SealedStreamWrite(benchmark::State& state) {
  const std::vector<uint8_t> plain(kTotal, 0x5a);
  const size_t piece = static_cast<size_t>(state.range(0));
  rdr::MemOutStream sink(kTotal + kTotal / 64);
  for (auto _ : state) {
    sink.clear();
    crypto::AESOutStream out(sink, benchKey());
    for (size_t at = 0; at < kTotal; at += piece) out.writeBytes(plain.data() + at, piece);
    out.flush();
    benchmark::DoNotOptimize(sink.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_SealedStreamWrite)->Arg(1024)->Arg(16384)->ArgName("piece");

void BM_SealedStreamRead(benchmark::State& state) {
  const std::vector<uint8_t> input = sealed(std::vector<uint8_t>(kTotal, 0x5a));
  const size_t piece = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> out(piece);
  for (auto _ : state) {
    rdr::MemInStream in(input.data(), input.size());
    crypto::AESInStream aes(in, benchKey());
    for (size_t at = 0; at < kTotal; at += piece) {
      aes.readBytesInto(out.data(), piece);
      aes.setCheckpoint();
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_SealedStreamRead)->Arg(1024)->Arg(4096)->ArgName("piece");

}  // namespace
