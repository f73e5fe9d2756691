// rdr::ZlibInStream over compressed bytes that arrive in pieces, read by a
// reader of the fuzzer's choosing, one rectangle's budget after another as
// the Zlib and ZRLE decoders attach them.
//
// Input: arrival plan, buffer size choice, first budget (U32; 0xFFFFFFFF
// is "no limit"), read script (counted), then the compressed bytes.
// Target operations: 0-7 a new rectangle with a budget from a table, 8 the
// 4.x form with no limit, 9 reset().
//
// With an empty script and no limit, what the stream hands out must be
// what zlib itself inflates from the same bytes in one go (all of it when
// the data holds no error, a prefix of it otherwise).
#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "common/Arrivals.h"
#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "common/ReadScript.h"
#include "rdr/ZlibInStream.h"

namespace {

const size_t kBufSizes[4] = {0, 17, 300, 4096};
const uint32_t kBudgets[8] = {0, 1, 2, 16, 100, 1000, 65535, 0xFFFFFFFE};
constexpr uint32_t kNoLimitCode = 0xFFFFFFFF;

// Inflates `in` in one go the way a stream that ends never reports: the
// output up to the first error or the end of the data. *clean tells
// whether it stopped only for want of input.
fuzz::Bytes inflateReference(const fuzz::Bytes& in, bool* clean) {
  fuzz::Bytes out;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return out;
  zs.next_in = const_cast<uint8_t*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  uint8_t chunk[65536];
  int ret;
  do {
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    ret = inflate(&zs, Z_SYNC_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
  } while (ret == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0));
  *clean = (ret == Z_OK || ret == Z_BUF_ERROR) && zs.avail_in == 0;
  inflateEnd(&zs);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogger::install();
  fuzz::FuzzInput input(data, size);
  fuzz::Arrivals arrivals(input);
  const size_t bufSize = kBufSizes[input.u8() & 3];
  const uint32_t firstBudget = input.u32();
  fuzz::ReadScript script(input.counted());
  const fuzz::Bytes compressed = input.rest();
  arrivals.add(compressed);
  arrivals.close();

  rdr::ZlibInStream zlib(bufSize);
  rdr::InStream* source = &arrivals.stream();
  auto attach = [&](uint32_t budget) {
    if (budget == kNoLimitCode)
      zlib.setUnderlying(source, rdr::ZlibInStream::kNoLimit);
    else
      zlib.setUnderlying(source, budget);
  };
  attach(firstBudget);
  script.setTargetOps(
      [&](int number) {
        const int op = number % 10;
        if (op < 8)
          attach(kBudgets[op]);
        else if (op == 8)
          attach(kNoLimitCode);
        else
          zlib.reset();
        return true;
      },
      [](int) { return true; });

  fuzz::Bytes out;
  const bool compare = script.empty() && firstBudget == kNoLimitCode;
  if (compare) script.record(&out);
  try {
    if (script.run(zlib, arrivals)) script.drain(zlib, arrivals);
  } catch (plat::Exception&) {
  }
  if (compare) {
    bool clean = false;
    const fuzz::Bytes expected = inflateReference(compressed, &clean);
    FUZZ_CHECK(out.size() <= expected.size());
    FUZZ_CHECK(std::equal(out.begin(), out.end(), expected.begin()));
    if (clean) FUZZ_CHECK(out.size() == expected.size());
  }
  return 0;
}
