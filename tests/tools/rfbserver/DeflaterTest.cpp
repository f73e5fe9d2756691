// The connection's deflate stream with large inputs cut into pieces deflated
// at once: whatever the sizes, threads and level, one client-side inflate
// stream gives back each input whole at its flush point, and inputs that
// stay on one thread are the bytes of a plain zlib stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <vector>

#include "Inflater.h"
#include "rfbserver/Deflater.h"

namespace rfbserver {
namespace {

using Bytes = std::vector<uint8_t>;
using rfbtest::Inflater;

// All of data on the connection's inflate stream; ok is false unless it
// was all taken without an error.
Bytes inflateAll(Inflater& inflater, const Bytes& data, bool* ok) {
  int rc = Z_OK;
  Bytes out = inflater.inflateAll(data.data(), data.size(), &rc);
  *ok = inflater.left() == 0 && (rc == Z_OK || rc == Z_BUF_ERROR);
  return out;
}

// n random-looking bytes, the same for the same seed (xorshift).
Bytes noise(size_t n, uint32_t seed) {
  Bytes out(n);
  for (uint8_t& b : out) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = static_cast<uint8_t>(seed);
  }
  return out;
}

// Input whose matches reach back across piece and call boundaries: rows of
// a few random-looking patterns, shifted and repeated, as tile bytes of a
// desktop are. seed varies it from call to call, but not its patterns.
Bytes input(size_t n, uint32_t seed) {
  const Bytes patterns = noise(4096, 2463534242u);
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t row = (i / 700 + seed) % 13;
    out[i] = patterns[(row * 311 + i % 700) % patterns.size()] ^ static_cast<uint8_t>(row == 5 ? i : 0);
  }
  return out;
}

constexpr size_t kMin = Deflater::kParallelMin;

// What a test does to the stream, in order: compress an input at once,
// queue one, take the oldest queued, or change the threads.
struct Op {
  enum Kind { Compress, Queue, Take, Threads } kind;
  size_t n = 0;  // the input's size, or the threads
};
Op compressOf(size_t n) { return {Op::Compress, n}; }
Op queueOf(size_t n) { return {Op::Queue, n}; }
Op take() { return {Op::Take, 0}; }
Op threads(size_t n) { return {Op::Threads, n}; }

TEST(DeflaterTest, EveryInputInflatesWholeAtItsFlushPointOnOneStream) {
  struct Case {
    const char* name;
    int level;
    std::vector<Op> ops;  // threads(4) first unless they say otherwise
  } cases[] = {
      {"small then large", Z_DEFAULT_COMPRESSION,
       {compressOf(1000), compressOf(6 * kMin), compressOf(200), compressOf(3 * kMin + 7)}},
      {"large first: the header, then pieces", Z_DEFAULT_COMPRESSION,
       {compressOf(5 * kMin), compressOf(10)}},
      {"just below and at the threshold", Z_DEFAULT_COMPRESSION,
       {compressOf(kMin - 1), compressOf(kMin), compressOf(kMin + 1)}},
      {"more threads than pieces", Z_DEFAULT_COMPRESSION,
       {threads(8), compressOf(kMin + kMin / 2), compressOf(40 * kMin)}},
      {"two threads, odd sizes", Z_DEFAULT_COMPRESSION,
       {threads(2), compressOf(7 * kMin + 3), compressOf(1), compressOf(2 * kMin - 1)}},
      {"three threads, level 1", 1,
       {threads(3), compressOf(9 * kMin + 11), compressOf(5000), compressOf(4 * kMin)}},
      {"four threads, level 9", 9, {compressOf(6 * kMin), compressOf(6 * kMin)}},
      {"an empty input between", Z_DEFAULT_COMPRESSION,
       {compressOf(3 * kMin), compressOf(0), compressOf(3 * kMin)}},
      // Queued: the window of the caller's own stream catches up afterwards,
      // by less than 32 KiB (appended to it) or by more (replacing it).
      {"queued small and large, then at once", Z_DEFAULT_COMPRESSION,
       {compressOf(700), queueOf(3 * kMin), queueOf(900), queueOf(2 * kMin), take(), take(), take(),
        compressOf(500), queueOf(1200), take(), compressOf(300), compressOf(kMin * 2)}},
      {"small ones at once and queued in turn", Z_DEFAULT_COMPRESSION,
       {compressOf(6000), queueOf(8000), take(), compressOf(7000), queueOf(9000), take(),
        compressOf(5000)}},
      {"queued first of all", Z_DEFAULT_COMPRESSION,
       {queueOf(100), queueOf(kMin), take(), take(), compressOf(100)}},
      {"threads changed between", Z_DEFAULT_COMPRESSION,
       {compressOf(3000), queueOf(2000), take(), threads(1), compressOf(4000), compressOf(3 * kMin),
        threads(4), queueOf(2500), take(), compressOf(600), threads(1), compressOf(700)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deflater deflater(c.level);
    deflater.setThreads(4);
    Inflater inflater;
    uint32_t seed = 0;
    std::deque<Bytes> queued;  // inputs queued, oldest first
    auto check = [&](const Bytes& in, const Bytes& compressed) {
      SCOPED_TRACE(in.size());
      bool ok = false;
      const Bytes out = inflateAll(inflater, compressed, &ok);
      EXPECT_TRUE(ok);
      EXPECT_TRUE(out == in);
    };
    for (const Op& op : c.ops) {
      switch (op.kind) {
        case Op::Compress: {
          const Bytes in = input(op.n, seed++);
          check(in, deflater.compress(in));
          break;
        }
        case Op::Queue:
          queued.push_back(input(op.n, seed++));
          deflater.queue(queued.back().data(), queued.back().size());
          break;
        case Op::Take: {
          Bytes compressed;
          const size_t n = deflater.take(compressed);
          EXPECT_EQ(n, compressed.size());
          check(queued.front(), compressed);
          queued.pop_front();
          break;
        }
        case Op::Threads:
          deflater.setThreads(static_cast<int>(op.n));
          break;
      }
    }
  }
}

// After a: a queued q. The caller's own stream must add q to its window,
// not a and q again: a second a there would make "a a" a match the client's
// window does not hold.
TEST(DeflaterTest, TheWindowCatchesUpWithWhatWentToTheThreadsOnly) {
  const Bytes a = noise(600, 88172645u);
  const Bytes q = noise(800, 3141592653u);
  Bytes aa = a;
  aa.insert(aa.end(), a.begin(), a.end());
  Deflater deflater;
  deflater.setThreads(4);
  Inflater inflater;
  bool ok = false;
  EXPECT_TRUE(inflateAll(inflater, deflater.compress(a), &ok) == a);
  deflater.queue(q.data(), q.size());
  Bytes compressed;
  deflater.take(compressed);
  EXPECT_TRUE(inflateAll(inflater, compressed, &ok) == q);
  EXPECT_TRUE(inflateAll(inflater, deflater.compress(aa), &ok) == aa);
  EXPECT_TRUE(ok);
}

TEST(DeflaterTest, QueueingOutOfTurnIsRefused) {
  const Bytes in = input(1000, 0);
  Deflater one;
  EXPECT_THROW(one.queue(in.data(), in.size()), std::logic_error);
  Deflater four;
  four.setThreads(4);
  Bytes out;
  EXPECT_THROW(four.take(out), std::logic_error);
  four.queue(in.data(), in.size());
  EXPECT_THROW(four.compress(in), std::logic_error);
  EXPECT_THROW(four.setThreads(2), std::logic_error);
  const size_t n = four.take(out);
  EXPECT_EQ(n, out.size());
  EXPECT_EQ(four.queued(), 0u);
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
