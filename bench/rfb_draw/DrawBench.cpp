// Fill and copy of a full-HD 32-bit frame beside memset/memcpy/memmove of the
// same bytes in the same run (the drawing operations should run at memory
// speed), in bytes per second; and a 64 x 64 premultiplied cursor blended
// over the application's frame format beside memcpy of its destination
// bytes, in pixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "rfb/pixels/Drawing.h"
#include "rfb/pixels/FullFramePixelBuffer.h"
#include "rfb/pixels/ManagedPixelBuffer.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kBytes = size_t(kWidth) * kHeight * 4;

void BM_FillRect32(benchmark::State& state) {
  rfb::ManagedPixelBuffer pb(rfb::PixelFormat::rgb888(), kWidth, kHeight);
  uint32_t value = 0x00102030;
  for (auto _ : state) {
    rfb::fillRect(pb, pb.getRect(), value++);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_FillRect32);

// Rows 2048 pixels apart, as in a frame buffer wider than the rectangle.
void BM_FillRect32Strided(benchmark::State& state) {
  std::vector<uint8_t> memory(size_t(2048) * kHeight * 4);
  rfb::FullFramePixelBuffer pb(rfb::PixelFormat::rgb888(), kWidth, kHeight, memory.data(), 2048);
  uint32_t value = 0x00102030;
  for (auto _ : state) {
    rfb::fillRect(pb, pb.getRect(), value++);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_FillRect32Strided);

// Black: every byte equal, so the fill becomes a byte fill.
void BM_FillRect32Black(benchmark::State& state) {
  rfb::ManagedPixelBuffer pb(rfb::PixelFormat::rgb888(), kWidth, kHeight);
  for (auto _ : state) {
    rfb::fillRect(pb, pb.getRect(), 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_FillRect32Black);

// Row by row, as the fill writes: one memset of the whole 8 MB goes past the
// C library's threshold for non-temporal stores, which bypass the cache and
// made this limit slower than the fill it bounds.
void BM_Memset(benchmark::State& state) {
  std::vector<uint8_t> memory(kBytes);
  constexpr size_t kRowBytes = size_t(kWidth) * 4;
  int value = 0;
  for (auto _ : state) {
    for (size_t offset = 0; offset < kBytes; offset += kRowBytes)
      memset(memory.data() + offset, value, kRowBytes);
    value++;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_Memset);

void BM_ImageRect32(benchmark::State& state) {
  rfb::ManagedPixelBuffer pb(rfb::PixelFormat::rgb888(), kWidth, kHeight);
  std::vector<uint8_t> source(kBytes, 0x5a);
  for (auto _ : state) {
    rfb::imageRect(pb, pb.getRect(), source.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_ImageRect32);

void BM_ImageRect32Strided(benchmark::State& state) {
  std::vector<uint8_t> memory(size_t(2048) * kHeight * 4);
  rfb::FullFramePixelBuffer pb(rfb::PixelFormat::rgb888(), kWidth, kHeight, memory.data(), 2048);
  std::vector<uint8_t> source(kBytes, 0x5a);
  for (auto _ : state) {
    rfb::imageRect(pb, pb.getRect(), source.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_ImageRect32Strided);

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> memory(kBytes);
  std::vector<uint8_t> source(kBytes, 0x5a);
  for (auto _ : state) {
    memcpy(memory.data(), source.data(), kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_Memcpy);

// Scrolling the whole frame down by one row inside a buffer one row taller.
void BM_CopyRect32Down(benchmark::State& state) {
  rfb::ManagedPixelBuffer pb(rfb::PixelFormat::rgb888(), kWidth, kHeight + 1);
  rfb::fillRect(pb, pb.getRect(), 0x00445566);
  for (auto _ : state) {
    rfb::copyRect(pb, plat::Rect(0, 1, kWidth, kHeight + 1), plat::Point(0, 1));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_CopyRect32Down);

void BM_CopyRect32Up(benchmark::State& state) {
  rfb::ManagedPixelBuffer pb(rfb::PixelFormat::rgb888(), kWidth, kHeight + 1);
  rfb::fillRect(pb, pb.getRect(), 0x00445566);
  for (auto _ : state) {
    rfb::copyRect(pb, plat::Rect(0, 0, kWidth, kHeight), plat::Point(0, -1));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_CopyRect32Up);

void BM_Memmove(benchmark::State& state) {
  std::vector<uint8_t> memory(kBytes + kWidth * 4, 0x11);
  for (auto _ : state) {
    memmove(memory.data() + kWidth * 4, memory.data(), kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_Memmove);

// The cursor's blend: a 64 x 64 premultiplied BGRA cursor over the
// application's 32-bit format (the whole-byte loop of renderRect).
void BM_RenderRectOver64(benchmark::State& state) {
  rfb::ManagedPixelBuffer cursor(rfb::PixelFormat::littleEndianBGRA32(), 64, 64);
  rfb::fillRect(cursor, cursor.getRect(), 0x80402010);
  rfb::ManagedPixelBuffer frame(rfb::PixelFormat::rgb888(), 256, 256);
  rfb::fillRect(frame, frame.getRect(), 0x00c0c0c0);
  for (auto _ : state) {
    rfb::renderRect(cursor, plat::Point(0, 0), frame, plat::Rect(10, 10, 74, 74),
                    rfb::overOperator);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 64 * 64);
}
BENCHMARK(BM_RenderRectOver64);

// The same through the general per-pixel loop (the operator behind another
// function pointer), for comparison.
void overThroughTheGeneralLoop(const rfb::ColourWithAlpha& s, rfb::ColourWithAlpha* d) {
  rfb::overOperator(s, d);
}

void BM_RenderRectOver64GeneralLoop(benchmark::State& state) {
  rfb::ManagedPixelBuffer cursor(rfb::PixelFormat::littleEndianBGRA32(), 64, 64);
  rfb::fillRect(cursor, cursor.getRect(), 0x80402010);
  rfb::ManagedPixelBuffer frame(rfb::PixelFormat::rgb888(), 256, 256);
  rfb::fillRect(frame, frame.getRect(), 0x00c0c0c0);
  for (auto _ : state) {
    rfb::renderRect(cursor, plat::Point(0, 0), frame, plat::Rect(10, 10, 74, 74),
                    overThroughTheGeneralLoop);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 64 * 64);
}
BENCHMARK(BM_RenderRectOver64GeneralLoop);

// The limit for the blend: copying the 64 rows of 64 destination pixels
// (rows 256 pixels apart, as in the frame above).
void BM_Memcpy64x64Rows(benchmark::State& state) {
  std::vector<uint8_t> frame(size_t(256) * 256 * 4), cursor(size_t(64) * 64 * 4, 0x5a);
  for (auto _ : state) {
    for (int y = 0; y < 64; y++)
      memcpy(&frame[(size_t(10 + y) * 256 + 10) * 4], &cursor[size_t(y) * 64 * 4], 64 * 4);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 64 * 64);
}
BENCHMARK(BM_Memcpy64x64Rows);

}  // namespace
