// The connection's deflate stream with large inputs cut into pieces deflated
// at once: whatever the sizes, threads and level, one client-side inflate
// stream gives back each input whole at its flush point, and inputs that
// stay on one thread are the bytes of a plain zlib stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "rfbserver/Deflater.h"

namespace rfbserver {
namespace {

using Bytes = std::vector<uint8_t>;

// One inflate stream for a whole connection, as the client keeps one.
class Inflater {
 public:
  Inflater() { EXPECT_EQ(inflateInit(&zs_), Z_OK); }
  ~Inflater() { inflateEnd(&zs_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // All of data; ok is false unless it was all taken without an error
  // (zlib says there is no more to do once it has, a buffer error).
  Bytes inflateAll(const Bytes& data, bool* ok) {
    Bytes out;
    Bytes chunk(1 << 16);
    zs_.next_in = const_cast<Bytef*>(data.data());
    zs_.avail_in = static_cast<uInt>(data.size());
    int r = Z_OK;
    do {
      zs_.next_out = chunk.data();
      zs_.avail_out = static_cast<uInt>(chunk.size());
      r = inflate(&zs_, Z_SYNC_FLUSH);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - zs_.avail_out));
    } while (r == Z_OK && (zs_.avail_in > 0 || zs_.avail_out == 0));
    *ok = zs_.avail_in == 0 && (r == Z_OK || r == Z_BUF_ERROR);
    return out;
  }

 private:
  z_stream zs_{};
};

// Input whose matches reach back across piece and call boundaries: rows of
// a few random-looking patterns, shifted and repeated, as tile bytes of a
// desktop are. seed varies it from call to call, but not its patterns.
Bytes input(size_t n, uint32_t seed) {
  Bytes patterns(4096);
  uint32_t x = 2463534242u;
  for (uint8_t& b : patterns) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t row = (i / 700 + seed) % 13;
    out[i] = patterns[(row * 311 + i % 700) % patterns.size()] ^ static_cast<uint8_t>(row == 5 ? i : 0);
  }
  return out;
}

constexpr size_t kMin = Deflater::kParallelMin;

TEST(DeflaterTest, EveryInputInflatesWholeAtItsFlushPointOnOneStream) {
  struct Case {
    const char* name;
    int threads;
    int level;
    std::vector<size_t> sizes;  // one compress call each, in order
  } cases[] = {
      {"small then large", 4, Z_DEFAULT_COMPRESSION, {1000, 6 * kMin, 200, 3 * kMin + 7}},
      {"large first: the header, then pieces", 4, Z_DEFAULT_COMPRESSION, {5 * kMin, 10}},
      {"just below and at the threshold", 4, Z_DEFAULT_COMPRESSION, {kMin - 1, kMin, kMin + 1}},
      {"more threads than pieces", 8, Z_DEFAULT_COMPRESSION, {kMin + kMin / 2, 40 * kMin}},
      {"two threads, odd sizes", 2, Z_DEFAULT_COMPRESSION, {7 * kMin + 3, 1, 2 * kMin - 1}},
      {"three threads, level 1", 3, 1, {9 * kMin + 11, 5000, 4 * kMin}},
      {"four threads, level 9", 4, 9, {6 * kMin, 6 * kMin}},
      {"an empty input between", 4, Z_DEFAULT_COMPRESSION, {3 * kMin, 0, 3 * kMin}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deflater deflater(c.level);
    deflater.setThreads(c.threads);
    Inflater inflater;
    uint32_t seed = 0;
    for (size_t n : c.sizes) {
      SCOPED_TRACE(n);
      const Bytes in = input(n, seed++);
      bool ok = false;
      const Bytes out = inflater.inflateAll(deflater.compress(in), &ok);
      EXPECT_TRUE(ok);
      EXPECT_TRUE(out == in);
    }
  }
}

// One thread is a plain zlib stream; more threads give other bytes for a
// large input (it was shared) but the same for a small one.
TEST(DeflaterTest, OnlyInputsLargeEnoughToShareChangeTheirBytes) {
  z_stream plain{};
  ASSERT_EQ(deflateInit(&plain, Z_DEFAULT_COMPRESSION), Z_OK);
  Deflater one;
  Deflater four;
  four.setThreads(4);
  uint32_t seed = 0;
  for (size_t n : {size_t{5000}, 4 * kMin, size_t{300}}) {
    SCOPED_TRACE(n);
    Bytes in = input(n, seed++);
    Bytes expected(deflateBound(&plain, n) + 64);
    plain.next_in = in.data();
    plain.avail_in = static_cast<uInt>(n);
    plain.next_out = expected.data();
    plain.avail_out = static_cast<uInt>(expected.size());
    ASSERT_EQ(deflate(&plain, Z_SYNC_FLUSH), Z_OK);
    expected.resize(expected.size() - plain.avail_out);
    EXPECT_TRUE(one.compress(in) == expected);
    const Bytes shared = four.compress(in);
    if (n < kMin) {
      // After a shared input the stream goes on from its own window, so
      // only the first small input matches byte for byte.
      if (seed == 1) {
        EXPECT_TRUE(shared == expected);
      }
    } else {
      EXPECT_FALSE(shared == expected);
      // Nearly as small: each piece sees the 32 KiB before it.
      EXPECT_LT(shared.size(), expected.size() * 21 / 20);
    }
  }
  deflateEnd(&plain);
}

}  // namespace
}  // namespace rfbserver
