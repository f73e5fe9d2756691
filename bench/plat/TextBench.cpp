// Clipboard text conversions at the clipboard's size cap, beside memcpy of
// the same bytes as the limit.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/BinToHex.h"
#include "plat/Unicode.h"

namespace {

// 256 KiB (262144 bytes), the clipboard's cap; every text conversion bench works on a buffer of
// this size.
constexpr size_t kClipboardCap = 262144;

// Mostly ASCII with a share of accented Latin-1 letters, as in real text.
std::string latin1Text() {
  std::string text(kClipboardCap, 'a');
  for (size_t i = 0; i < text.size(); ++i) {
    // Every sixteenth byte is 0xE9 and the rest cycle 'a' to 'z', so 16384 of the 262144 bytes
    // need two bytes each in UTF-8.
    text[i] = (i % 16 == 15) ? '\xe9' : static_cast<char>('a' + i % 26);
  }
  return text;
}

void BM_Memcpy(benchmark::State& state) {
  std::string in = latin1Text();
  std::vector<char> out(in.size());
  for (auto _ : state) {
    memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_Memcpy);

void BM_Latin1ToUTF8(benchmark::State& state) {
  std::string in = latin1Text();
  for (auto _ : state) {
    // The result is freed inside the loop, so its allocation is timed along with the conversion.
    char* out = plat::latin1ToUTF8(in.data(), in.data() + in.size(), nullptr);
    benchmark::DoNotOptimize(out);
    delete[] out;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_Latin1ToUTF8);

void BM_UTF8ToLatin1(benchmark::State& state) {
  std::string latin1 = latin1Text();
  char* end = nullptr;
  // Converted once, untimed; end receives the end of the UTF-8 text, which is the loop's input.
  char* utf8 = plat::latin1ToUTF8(latin1.data(), latin1.data() + latin1.size(), &end);
  for (auto _ : state) {
    char* out = plat::utf8ToLatin1(utf8, end, nullptr);
    benchmark::DoNotOptimize(out);
    delete[] out;
  }
  // Throughput here counts the UTF-8 input bytes, not the Latin-1 size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (end - utf8)));
  delete[] utf8;
}
BENCHMARK(BM_UTF8ToLatin1);

void BM_NormaliseUTF8(benchmark::State& state) {
  std::string latin1 = latin1Text();
  char* end = nullptr;
  char* utf8 = plat::latin1ToUTF8(latin1.data(), latin1.data() + latin1.size(), &end);
  // Copies through end inclusive, so the byte at end travels too, since normaliseUTF8 is given
  // only a start pointer.
  std::vector<char> work(utf8, end + 1);
  for (auto _ : state) {
    // The buffer is restored from the unchanged copy before each timed call, outside the timing,
    // because the call gets writable memory it may change.
    state.PauseTiming();
    memcpy(work.data(), utf8, work.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(plat::normaliseUTF8(work.data()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (end - utf8)));
  delete[] utf8;
}
BENCHMARK(BM_NormaliseUTF8);

void BM_BinToHex(benchmark::State& state) {
  std::vector<unsigned char> bytes(4096);
  // i * 7 cut to a byte gives each of the 256 values 16 times over the 4096 bytes.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  for (auto _ : state) {
    char* text = plat::binToHex(static_cast<int>(bytes.size()), bytes.data());
    benchmark::DoNotOptimize(text);
    delete[] text;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BinToHex);

}  // namespace
