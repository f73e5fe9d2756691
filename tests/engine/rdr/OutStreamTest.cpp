/*
 * Tests the output streams' byte encoding, length counting and buffer growth. `apply` writes one
 * step and returns the big-endian bytes that step must produce. A fixed sequence replayed through
 * it lets partial sinks, driven by take scripts, be checked against the joined returns. Other
 * tests pin down the memory stream's capacity rule, maximum and wiping, the null stream's count,
 * and the fully buffered stream's doubling, maximum and partial sends. They also cover the
 * buffered stream's cap and lengths past 2^31 bytes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rdr/BufferedOutStream.h"
#include "rdr/FullyBufferedOutStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/NullOutStream.h"
#include "support/rdr/PartialOutStream.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace out_stream_test {

namespace {

using support::Bytes;

Bytes iota(size_t n, uint8_t first = 0) {
  Bytes b(n);
  // The step of 7 is truncated to 8 bits, so first = 5 gives 5, 12, 19, and so on. A block's
  // content thus depends on its start, and a shifted offset shows up as different bytes.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i * 7);
  return b;
}

// ---------------------------------------------------------------------------
// A sequence of writes and the bytes it must produce.

struct Write {
  // S32 keeps its value as a uint32_t bit pattern, and apply casts it back to int32_t before
  // writing.
  enum Kind { U8, U16, U32, S32, Block } kind;
  uint32_t value = 0;  // or the block's length
};

const std::vector<Write>& writeSequence() {
  // The sequence includes a zero-length block and a 3000-byte block, far larger than the 16- and
  // 64-byte buffers the partial-sink tests use, so writes must cross buffer refills.
  static const std::vector<Write> writes = {
      {Write::U8, 0x01},          {Write::U16, 0x0203}, {Write::U32, 0x04050607},
      {Write::S32, uint32_t(-2)}, {Write::Block, 5},    {Write::Block, 0},
      {Write::Block, 40},         {Write::U8, 0xff},    {Write::Block, 3000},
      {Write::U32, 0xa1b2c3d4},   {Write::Block, 17},
  };
  return writes;
}

// Writes one step; returns the bytes it must produce.
Bytes apply(rdr::OutStream& out, const Write& w) {
  switch (w.kind) {
    case Write::U8:
      out.writeU8(static_cast<uint8_t>(w.value));
      return {uint8_t(w.value)};
    case Write::U16:
      out.writeU16(static_cast<uint16_t>(w.value));
      // Most significant byte first: 0x0203 must come out as {0x02, 0x03}.
      return {uint8_t(w.value >> 8), uint8_t(w.value)};
    case Write::U32:
    case Write::S32:
      if (w.kind == Write::U32)
        out.writeU32(w.value);
      else
        out.writeS32(static_cast<int32_t>(w.value));
      // S32 of -2 is stored as 0xfffffffe, so the expected bytes are ff ff ff fe, the same as the
      // unsigned write of that pattern.
      return {uint8_t(w.value >> 24), uint8_t(w.value >> 16), uint8_t(w.value >> 8),
              uint8_t(w.value)};
    case Write::Block: {
      // Each block is seeded with its own length, truncated to 8 bits, so the 40-byte block starts
      // at 40 and blocks of different lengths differ.
      Bytes block = iota(w.value, static_cast<uint8_t>(w.value));
      out.writeBytes(block.data(), block.size());
      return block;
    }
  }
  // Reached only if kind holds a value outside the enum.
  return {};
}

// Take scripts for the partial sinks: everything, one byte, a mix with
// refusals, mostly refusals.
const std::vector<std::vector<size_t>>& takeScripts() {
  static const std::vector<std::vector<size_t>> scripts = {{}, {1}, {3, 0, 1}, {0, 0, 7}, {100, 0}};
  return scripts;
}

// For the script {3, 0, 1} this gives "takes {3,0,1,}", trailing comma included; the empty script
// gives "takes {}".
std::string describe(const std::vector<size_t>& script) {
  std::string s = "takes {";
  for (size_t n : script) s += std::to_string(n) + ",";
  return s + "}";
}

TEST(OutStreamPartialSink, BufferedStreamHandsOnExactBytesAndLength) {
  for (const auto& script : takeScripts()) {
    // Every script runs twice, once with a 16-byte buffer and once with 0 passed as the size.
    for (size_t bufSize : {size_t(16), size_t(0)}) {
      SCOPED_TRACE(describe(script) + " buffer " + std::to_string(bufSize));
      support::PartialBufferedOutStream out(script, bufSize);
      Bytes expected;
      for (const Write& w : writeSequence()) {
        Bytes b = apply(out, w);
        expected.insert(expected.end(), b.begin(), b.end());
        // The length must equal every byte written so far after each step, whether or not the sink
        // has taken them yet.
        EXPECT_EQ(static_cast<int64_t>(expected.size()), out.length());
      }
      // Whatever the script refuses, flush must end with every byte taken in order and none left
      // unsent.
      out.flush();
      EXPECT_EQ(expected, out.taken());
      EXPECT_EQ(static_cast<int64_t>(expected.size()), out.length());
      EXPECT_EQ(0u, out.unsent());
    }
  }
}

TEST(OutStreamPartialSink, FullyBufferedStreamHandsOnExactBytesAndLength) {
  for (const auto& script : takeScripts()) {
    SCOPED_TRACE(describe(script));
    support::PartialOutStream out(script, 64);
    Bytes expected;
    for (const Write& w : writeSequence()) {
      Bytes b = apply(out, w);
      expected.insert(expected.end(), b.begin(), b.end());
      EXPECT_EQ(static_cast<int64_t>(expected.size()), out.length());
      out.writeBuffered();  // may send part; the length must not change
      EXPECT_EQ(static_cast<int64_t>(expected.size()), out.length());
    }
    // drain must report success for every script, including those made mostly of refusals.
    EXPECT_TRUE(out.drain());
    EXPECT_EQ(expected, out.taken());
    EXPECT_EQ(static_cast<int64_t>(expected.size()), out.length());
  }
}

// ---------------------------------------------------------------------------
// Memory stream.

TEST(MemOutStream, GrowsByDoublingOrToWhatIsNeeded) {
  struct Case {
    std::vector<size_t> writes;
    size_t capacity;
  } cases[] = {
      {{3000}, 3000}, {{1500}, 2048}, {{1500, 600}, 4096}, {{1024}, 1024}, {{1024, 1}, 2048}};
  for (const Case& c : cases) {
    rdr::MemOutStream out;
    Bytes expected;
    for (size_t n : c.writes) {
      // Seeding each write with the count already written makes the second write's bytes differ
      // from the first's.
      Bytes b = iota(n, static_cast<uint8_t>(expected.size()));
      out.writeBytes(b.data(), b.size());
      expected.insert(expected.end(), b.begin(), b.end());
    }
    EXPECT_EQ(c.capacity, out.capacity());
    EXPECT_EQ(static_cast<int64_t>(expected.size()), out.length());
    EXPECT_EQ(expected, Bytes(out.data(), out.data() + out.length()));
  }
}

// Callers hand over an empty vector's data() (null) for nothing to write.
TEST(MemOutStream, WritingNoBytesFromNullWritesNothing) {
  rdr::MemOutStream out(4);
  out.writeBytes(nullptr, 0);
  out.writeU8(7);
  out.writeBytes(nullptr, 0);
  EXPECT_EQ(Bytes{7}, Bytes(out.data(), out.data() + out.length()));
}

TEST(MemOutStream, FixedWidthWritesAreBigEndian) {
  // A capacity of 1 means the multi-byte writes after the first byte only fit once the stream
  // grows.
  rdr::MemOutStream out(1);
  out.writeU8(1);
  out.writeU16(0x0203);
  out.writeU32(0x04050607);
  out.writeS16(-2);
  // writeS16(-2) must give the two's-complement bytes ff fe.
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 0xff, 0xfe}), Bytes(out.data(), out.data() + 9));
}

TEST(MemOutStream, MaximumSizeIsEnforced) {
  // Capacity 16 with a maximum of 20: the 20-byte write grows to the maximum, and the next byte
  // throws. The throw must leave the length and content as they were.
  rdr::MemOutStream out(16, 20);
  Bytes b = iota(20);
  out.writeBytes(b.data(), 20);
  EXPECT_THROW(out.writeU8(0), rdr::OutStreamFull);
  EXPECT_EQ(20, out.length());
  EXPECT_EQ(b, Bytes(out.data(), out.data() + 20));
}

TEST(MemOutStream, WipingStreamZeroesWhatItClears) {
  rdr::MemOutStream out(4);
  out.setWipe(true);
  Bytes secret = {0xde, 0xad, 0xbe, 0xef, 0x42};
  out.writeBytes(secret.data(), secret.size());  // grows: the old block is zeroed and freed
  // The pointer is taken after growth and read after clear, so clear must zero the block it keeps.
  const uint8_t* data = out.data();
  out.clear();
  EXPECT_EQ(Bytes(5, 0), Bytes(data, data + 5));
  EXPECT_EQ(0, out.length());
}

// ---------------------------------------------------------------------------
// Null stream.

TEST(NullOutStream, CountsEveryByte) {
  rdr::NullOutStream out;
  Bytes b = iota(4000);
  out.writeBytes(b.data(), b.size());
  // 4000 bytes in one block and 1000 single bytes make 5000; flush must not change the count.
  for (int i = 0; i < 1000; ++i) out.writeU8(1);
  EXPECT_EQ(5000, out.length());
  out.flush();
  EXPECT_EQ(5000, out.length());
}

// ---------------------------------------------------------------------------
// Fully buffered stream.

TEST(FullyBufferedOutStream, GrowsByDoublingUpToItsMaximum) {
  // The script refuses sends and nothing calls writeBuffered, so every byte stays buffered. 16384
  // bytes fill the buffer exactly, and one more doubles it to 32768.
  support::PartialOutStream out({0});
  Bytes b = iota(16384);
  out.writeBytes(b.data(), b.size());
  EXPECT_EQ(16384u, out.bufSize());
  out.writeU8(1);
  EXPECT_EQ(32768u, out.bufSize());
  EXPECT_EQ(16385, out.length());
}

TEST(FullyBufferedOutStream, ItemBeyondTheMaximumThrows) {
  support::PartialOutStream out({});
  try {
    // The item asks one byte more than the 4194304 maximum, and the message names that maximum.
    out.overrun(4194305, 1);
    FAIL();
  } catch (rdr::FullyBufferedOutStream::MaxBufferSizeReached& e) {
    EXPECT_STREQ("Maximum buffer size 4194304 reached", e.what());
  }
  // A long block fills the buffer to the maximum and then throws.
  Bytes big(4194304 + 10);
  // The block is 10 bytes over the maximum. The stream takes 4194304 bytes, counts them in its
  // length, then throws for the rest.
  EXPECT_THROW(out.writeBytes(big.data(), big.size()),
               rdr::FullyBufferedOutStream::MaxBufferSizeReached);
  EXPECT_EQ(4194304u, out.bufSize());
  EXPECT_EQ(4194304, out.length());
}

TEST(FullyBufferedOutStream, PartialSendThenGrowthHandsOnTheRestOnce) {
  // First send takes 100 bytes, the next refuses, and the last takes everything. So writeBuffered
  // reports false with 16284 of 16384 bytes still unsent.
  support::PartialOutStream out({100, 0, 1 << 30});
  Bytes b = iota(16384);
  out.writeBytes(b.data(), b.size());
  EXPECT_FALSE(out.writeBuffered());
  EXPECT_EQ(100u, out.taken().size());
  EXPECT_EQ(16284u, out.unsent());
  EXPECT_EQ(16384, out.length());  // not 16484: sent bytes are not counted twice
  out.writeU8(0x5a);               // grows; the buffer is never compacted
  EXPECT_EQ(32768u, out.bufSize());
  EXPECT_EQ(16385, out.length());
  EXPECT_TRUE(out.drain());
  b.push_back(0x5a);
  EXPECT_EQ(b, out.taken());
  EXPECT_EQ(16385, out.length());
}

TEST(FullyBufferedOutStream, ResetDropsUnsentBytesWithoutCountingThem) {
  // writeBuffered sends 01 02 of the four bytes, and reset drops 03 04. The length counts only the
  // 2 sent, and after 9 is written and drained the total is 3.
  support::PartialOutStream out({2, 0});
  out.writeU32(0x01020304);
  out.writeBuffered();
  out.reset();
  EXPECT_EQ(2, out.length());
  out.writeU8(9);
  EXPECT_TRUE(out.drain());
  EXPECT_EQ((Bytes{1, 2, 9}), out.taken());
  EXPECT_EQ(3, out.length());
}

// ---------------------------------------------------------------------------
// Buffered stream at its growth cap.

// A sink that never takes anything, even when asked to wait.
class StuckOutStream : public rdr::BufferedOutStream {
 protected:
  // Returns 0 even for waiting calls, so room can only come from growing the buffer.
  size_t writeBuffer(const uint8_t*, size_t, bool) override { return 0; }
};

TEST(BufferedOutStream, GrowthStopsAtTheCapInsteadOfLooping) {
  StuckOutStream out;
  Bytes big(rdr::BufferedOutStream::kMaxBufSize + 1);
  // One byte over the cap: the buffer fills to the cap and throws OutStreamFull instead of
  // retrying a sink that never takes anything.
  EXPECT_THROW(out.writeBytes(big.data(), big.size()), rdr::OutStreamFull);
  EXPECT_EQ(rdr::BufferedOutStream::kMaxBufSize, out.bufSize());
  EXPECT_EQ(static_cast<int64_t>(rdr::BufferedOutStream::kMaxBufSize), out.length());
}

TEST(BufferedOutStream, AtTheCapAWaitingFlushMakesRoom) {
  // Takes nothing unless waiting, then a byte at a time.
  support::PartialBufferedOutStream out({0});
  Bytes big = iota(rdr::BufferedOutStream::kMaxBufSize + 100);
  out.writeBytes(big.data(), big.size());
  // Unlike the stuck sink, this write completes: at the cap, a waiting flush frees room one byte
  // at a time, and the buffer stays at the cap.
  EXPECT_EQ(rdr::BufferedOutStream::kMaxBufSize, out.bufSize());
  out.flush();
  EXPECT_EQ(big, out.taken());
  EXPECT_EQ(static_cast<int64_t>(big.size()), out.length());
}

TEST(BufferedOutStream, ItemLargerThanTheCapThrows) {
  support::PartialBufferedOutStream out({});
  // An item one byte larger than the cap can never fit, so it throws even though this sink would
  // take bytes.
  EXPECT_THROW(out.overrun(rdr::BufferedOutStream::kMaxBufSize + 1, 1), rdr::OutStreamFull);
}

// ---------------------------------------------------------------------------
// Lengths stay right past 2^31 bytes.

class CountingOutStream : public rdr::BufferedOutStream {
 public:
  CountingOutStream() : rdr::BufferedOutStream(1 << 20) {}

 protected:
  // Claims every byte offered, so the buffer always empties and only the length keeps growing.
  size_t writeBuffer(const uint8_t*, size_t length, bool) override { return length; }
};

class CountingFullyBufferedOutStream : public rdr::FullyBufferedOutStream {
 protected:
  int64_t write(const uint8_t*, size_t length) override { return static_cast<int64_t>(length); }
};

TEST(OutStreamLengths, PassTwoToTheThirtyOne) {
  const size_t mib = 1 << 20;
  // 2^31 + 3 MiB = 2150629376 bytes, written in 2051 chunks of 1 MiB; a 32-bit signed count would
  // overflow long before the end.
  const int64_t total = (int64_t(1) << 31) + 3 * int64_t(mib);
  Bytes chunk(mib);
  rdr::NullOutStream null;
  CountingOutStream buffered;
  CountingFullyBufferedOutStream fully;
  for (int64_t done = 0; done < total; done += mib) {
    null.writeBytes(chunk.data(), mib);
    buffered.writeBytes(chunk.data(), mib);
    fully.writeBytes(chunk.data(), mib);
    // Sending after each chunk keeps the fully buffered stream under its 4194304-byte maximum,
    // which the 2 GiB total would otherwise exceed.
    fully.writeBuffered();
  }
  EXPECT_EQ(total, null.length());
  EXPECT_EQ(total, buffered.length());
  EXPECT_EQ(total, fully.length());
}

}  // namespace

}  // namespace out_stream_test
