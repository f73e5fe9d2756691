// Writing client messages: a pointer event (the most frequent message) in
// both dialects and a 64 KB clipboard text in 4.x frames, beside a memcpy
// of the same bytes into the same kind of buffer. The sink is a memory
// stream emptied every few thousand messages, so the figures are the
// writer's own cost without a socket.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "rdr/MemOutStream.h"
#include "rfb/protocol/CMsgWriterV3.h"
#include "rfb/protocol/CMsgWriterV4.h"
#include "rfb/protocol/ConnectionParameters.h"

namespace {

constexpr int kBatch = 4096;

rfb::ConnectionParameters params(int major, int minor) {
  rfb::ConnectionParameters cp;
  cp.setVersion(major, minor);
  cp.fbWidth = 1920;
  cp.fbHeight = 1080;
  return cp;
}

template <typename Writer>
void pointerEvents(benchmark::State& state, int major, int minor) {
  rfb::ConnectionParameters cp = params(major, minor);
  rdr::MemOutStream out(64 << 10);
  Writer writer(&cp, &out);
  int i = 0;
  for (auto _ : state) {
    writer.writePointerEvent(plat::Point(i & 2047, i & 1023), 1, false);
    if (++i % kBatch == 0) out.clear();
  }
  benchmark::DoNotOptimize(out.data());
  state.SetItemsProcessed(state.iterations());
}

void BM_PointerEventV3(benchmark::State& state) {
  pointerEvents<rfb::CMsgWriterV3>(state, 3, 8);
}
BENCHMARK(BM_PointerEventV3);

void BM_PointerEventV4(benchmark::State& state) {
  pointerEvents<rfb::CMsgWriterV4>(state, 4, 1);
}
BENCHMARK(BM_PointerEventV4);

// The limit: the 6 bytes of a 3.x pointer event copied into the buffer.
void BM_PointerEventMemcpy(benchmark::State& state) {
  rdr::MemOutStream out(64 << 10);
  const uint8_t msg[6] = {5, 1, 0, 10, 0, 20};
  int i = 0;
  for (auto _ : state) {
    out.writeBytes(msg, sizeof(msg));
    if (++i % kBatch == 0) out.clear();
  }
  benchmark::DoNotOptimize(out.data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointerEventMemcpy);

void BM_CutText64KV4(benchmark::State& state) {
  rfb::ConnectionParameters cp = params(4, 1);
  rdr::MemOutStream out(1 << 20);
  rfb::CMsgWriterV4 writer(&cp, &out);
  const std::string text(64 << 10, 'x');
  for (auto _ : state) {
    writer.writeClientCutText(text.data(), static_cast<int>(text.size()));
    out.clear();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CutText64KV4);

void BM_CutText64KMemcpy(benchmark::State& state) {
  rdr::MemOutStream out(1 << 20);
  const std::string text(64 << 10, 'x');
  for (auto _ : state) {
    out.writeBytes(text.data(), text.size());
    out.clear();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CutText64KMemcpy);

}  // namespace
