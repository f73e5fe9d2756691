// rdr::Base64InStream over text that arrives in pieces, read by a reader of
// the fuzzer's choosing.
//
// Input: arrival plan, flags (bit 0 URL-safe alphabet, bits 1-2 buffer
// size), read script (counted), then the text.
//
// With an empty script, the bytes handed out must be those a plain decoding
// of the text gives: all of them when the text is well formed, a prefix of
// them when it holds a fault.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/Arrivals.h"
#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "common/ReadScript.h"
#include "rdr/Base64InStream.h"

namespace {

const size_t kBufSizes[4] = {0, 1, 5, 64};

int valueOf(uint8_t c, bool urlSafe) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (urlSafe && c == '-') return 62;
  if (urlSafe && c == '_') return 63;
  const char* p = c != 0 ? std::strchr(kAlphabet, c) : nullptr;
  return p != nullptr ? static_cast<int>(p - kAlphabet) : -1;
}

// Groups of four up to a pad (which ends the text) or the end; *clean is
// false when the text breaks off or holds a character out of place.
fuzz::Bytes decodeReference(const fuzz::Bytes& text, bool urlSafe, bool* clean) {
  fuzz::Bytes out;
  *clean = false;
  for (size_t i = 0;; i += 4) {
    if (i == text.size()) break;
    if (text.size() - i < 4) return out;
    uint32_t bits = 0;
    int count = 0;
    bool padded = false;
    for (; count < 4; ++count) {
      const uint8_t c = text[i + static_cast<size_t>(count)];
      if (c == '=') {
        if (count < 2) return out;
        padded = true;
        break;
      }
      const int v = valueOf(c, urlSafe);
      if (v < 0) return out;
      bits = (bits << 6) | static_cast<uint32_t>(v);
    }
    bits <<= 6 * (4 - count);
    for (int b = 0; b < count - 1; ++b) out.push_back(static_cast<uint8_t>(bits >> (16 - 8 * b)));
    if (padded) break;
  }
  *clean = true;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogger::install();
  fuzz::FuzzInput input(data, size);
  fuzz::Arrivals arrivals(input);
  const uint8_t flags = input.u8();
  const bool urlSafe = (flags & 1) != 0;
  fuzz::ReadScript script(input.counted());
  const fuzz::Bytes text = input.rest();
  arrivals.add(text);
  arrivals.close();

  rdr::Base64InStream in(arrivals.stream(), urlSafe, kBufSizes[(flags >> 1) & 3]);
  fuzz::Bytes out;
  const bool compare = script.empty();
  if (compare) script.record(&out);
  try {
    if (script.run(in, arrivals)) script.drain(in, arrivals);
  } catch (plat::Exception&) {
  }
  if (compare) {
    bool clean = false;
    const fuzz::Bytes expected = decodeReference(text, urlSafe, &clean);
    FUZZ_CHECK(out.size() <= expected.size());
    FUZZ_CHECK(std::equal(out.begin(), out.end(), expected.begin()));
    if (clean) FUZZ_CHECK(out == expected);
  }
  return 0;
}
