/*
 * Tests rdr input streams. It checks exception texts and read patterns that must give the same
 * values and checkpoint positions however the input is split across fills. It also checks
 * rewinding to the checkpoint after a short read, edge cases of each read operation,
 * repositioning, fatal assertions, and positions beyond 2^31. PatternParser reads a pattern unit
 * by unit and sets a checkpoint after each whole unit, so a unit cut short is read again from its
 * start once more bytes arrive. ScriptedInStream hands out only the bytes the test has made
 * arrive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rdr/BufferedInStream.h"
#include "rdr/Exceptions.h"
#include "rdr/FullyBufferedOutStream.h"
#include "rdr/InStream.h"
#include "rdr/MemInStream.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rdr/Splits.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace in_stream_test {

namespace {

using support::Bytes;
using support::ScriptedInStream;

// The cast wraps at 256, so iota(20, 0xf0) runs from f0 through ff and then 00 to 03.
Bytes iota(size_t n, uint8_t first = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// Renders bytes as lower-case hex, two digits per byte, so byte reads can be compared as strings.
std::string hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

TEST(RdrExceptions, CarryTheirTexts) {
  struct Case {
    plat::Exception e;
    const char* text;
  } cases[] = {
      {rdr::BlockException(), "Reading from InStream would block"},
      {rdr::EndOfStream(), "End of stream"},
      {rdr::StringTooLongException(), "String exceeds maximum length"},
      {rdr::EndOfMsg(), "End of message"},
      {rdr::FrameException("FramedInStream::endMsg: data left in msg"),
       "FramedInStream::endMsg: data left in msg"},
      {rdr::OutStreamFull(), "OutStream full"},
      {rdr::Base64DecodeException(), "Illegal character in Base-64 encoded string"},
      {rdr::NullStateException(), "Null state function called"},
      {rdr::FullyBufferedOutStream::MaxBufferSizeReached(4194304),
       "Maximum buffer size 4194304 reached"},
  };
  // Each exception is held as a plat::Exception value, so every text is read back through the base
  // type after copying.
  for (const Case& c : cases) EXPECT_STREQ(c.text, c.e.what());
}

// ---------------------------------------------------------------------------
// Read patterns: each case is a list of units (a unit is read whole, then the
// checkpoint is set); every split of the input must give the same values and
// the same checkpoint positions as the whole input.

enum class Kind { U8, U16, U32, S32, Bytes, Into, Skip, Items, ItemsWait, String };

struct Op {
  Kind kind;
  size_t a = 0;  // length, item size or maximum
  size_t b = 0;  // item count
};

using Unit = std::vector<Op>;

// Reads one op; nullopt when a non-waiting read ran dry.
std::optional<std::string> readOp(rdr::InStream& in, const Op& op) {
  // Each kind renders its result as a string, so a unit's values join into one comparable line.
  switch (op.kind) {
    case Kind::U8:
      return std::to_string(in.readU8());
    case Kind::U16:
      return std::to_string(in.readU16());
    case Kind::U32:
      return std::to_string(in.readU32());
    case Kind::S32:
      return std::to_string(in.readS32());
    case Kind::Bytes: {
      // The extra byte keeps the buffer non-empty even when op.a is 0.
      std::vector<uint8_t> tmp(op.a + 1);
      // readBytes returns the pointer to read from, which need not be tmp, so the digits are taken
      // from the returned pointer.
      return hex(in.readBytes(tmp.data(), op.a), op.a);
    }
    case Kind::Into: {
      std::vector<uint8_t> tmp(op.a + 1);
      // readBytesInto always fills the caller's buffer, so the digits come from tmp itself.
      in.readBytesInto(tmp.data(), op.a);
      return hex(tmp.data(), op.a);
    }
    case Kind::Skip:
      in.skip(op.a);
      return "skip";
    case Kind::Items:
    case Kind::ItemsWait: {
      std::string got;
      // n is in and out: it asks for the items still left and comes back as the number delivered,
      // so the loop repeats until op.b items have been seen.
      for (size_t left = op.b; left > 0;) {
        std::vector<uint8_t> tmp(op.a);
        size_t n = left;
        const uint8_t* p = op.kind == Kind::Items ? in.readItems(tmp.data(), op.a, &n)
                                                  : in.readItemsWait(tmp.data(), op.a, &n);
        // A null result means the stream ran dry; the whole unit is abandoned so that it can be
        // read again from the checkpoint.
        if (!p) return std::nullopt;
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, left);
        // n items of op.a bytes each come back as one contiguous run.
        got += hex(p, op.a * n);
        left -= n;
      }
      return got;
    }
    case Kind::String: {
      // The returned string is allocated with new[], and the caller owns it; unique_ptr<char[]>
      // frees it.
      std::unique_ptr<char[]> s(in.readString(static_cast<uint32_t>(op.a)));
      return std::string("'") + s.get() + "'";
    }
  }
  // Reached only for a kind outside the switch.
  return std::nullopt;
}

struct PatternParser {
  explicit PatternParser(const std::vector<Unit>& units) : units(units) {}

  // Reads units until the input ends; a unit that runs dry is read again
  // from its start on the next call.
  bool step(rdr::InStream& in) {
    // Resumes at unit next; units already finished are not read again.
    while (next < units.size()) {
      std::string unit;
      for (const Op& op : units[next]) {
        std::optional<std::string> v = readOp(in, op);
        // next is left unchanged and the partial unit string is dropped, so the next call starts
        // this unit afresh.
        if (!v) return false;
        unit += (unit.empty() ? "" : " ") + *v;
      }
      // The checkpoint is set only after a whole unit, so a later short read rewinds no further
      // back than here.
      in.setCheckpoint();
      values.push_back(unit);
      checkpoints.push_back(in.checkpointPos());
      ++next;
    }
    return true;
  }

  // Held by reference: the units vector must outlive the parser.
  const std::vector<Unit>& units;
  size_t next = 0;
  std::vector<std::string> values;
  std::vector<int64_t> checkpoints;
};

struct PatternCase {
  const char* name;
  Bytes input;
  std::vector<Unit> units;
  // One string per unit, with the unit's values joined by spaces.
  std::vector<std::string> expected;
};

std::vector<PatternCase> patternCases() {
  Bytes ascii = {0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0x2a};
  Bytes items = iota(20, 0x10);
  // Values are big-endian: 12 34 reads as 4660, and ff ff ff fe as an S32 is -2. In the skips
  // case, skipping 2, 3 and 4 leaves 5, and then 06 07 reads as 1543. The ascii input holds a
  // 4-byte length of 5 and "hello", then a zero length (the empty string), then 0x2a, which is 42.
  return {
      {"fixed widths",
       {0x7f, 0x12, 0x34, 0xde, 0xad, 0xbe, 0xef, 0xff, 0xff, 0xff, 0xfe},
       {{{Kind::U8}}, {{Kind::U16}}, {{Kind::U32}}, {{Kind::S32}}},
       {"127", "4660", "3735928559", "-2"}},
      {"a message with a length field, then a word",
       {0x03, 0x00, 0x05, 1, 2, 3, 4, 5, 0x00, 0x00, 0x01, 0x00},
       {{{Kind::U8}, {Kind::U16}, {Kind::Bytes, 5}}, {{Kind::U32}}},
       {"3 5 0102030405", "256"}},
      {"blocks copied into the caller's buffer",
       iota(12, 0xa0),
       {{{Kind::Into, 7}}, {{Kind::Into, 0}, {Kind::Bytes, 0}, {Kind::Into, 5}}},
       {"a0a1a2a3a4a5a6", "a7a8a9aaab"}},
      {"skips",
       iota(9, 1),
       {{{Kind::U8}, {Kind::Skip, 3}, {Kind::U8}},
        {{Kind::Skip, 0}, {Kind::U16}},
        {{Kind::Skip, 2}}},
       {"1 skip 5", "skip 1543", "skip"}},
      {"items, non-waiting and waiting",
       items,
       {{{Kind::Items, 4, 3}}, {{Kind::ItemsWait, 2, 2}}, {{Kind::Items, 1, 4}}},
       {"101112131415161718191a1b", "1c1d1e1f", "20212223"}},
      {"strings",
       ascii,
       {{{Kind::String, 16}}, {{Kind::String, 0}}, {{Kind::U8}}},
       {"'hello'", "''", "42"}},
  };
}

// bufSize goes to ScriptedInStream's constructor, and blockByThrowing chooses whether a fill with
// no bytes throws or returns 0.
struct StreamConfig {
  size_t bufSize;
  bool blockByThrowing;
};

TEST(InStreamPatterns, SameValuesAndCheckpointsForEverySplit) {
  const StreamConfig configs[] = {{0, false}, {16, false}, {16, true}};
  for (const PatternCase& c : patternCases()) {
    SCOPED_TRACE(c.name);
    for (const StreamConfig& config : configs) {
      SCOPED_TRACE("buffer " + std::to_string(config.bufSize) +
                   (config.blockByThrowing ? ", fill throws" : ", fill returns 0"));
      // Each plan gets a fresh stream and parser; step runs after each chunk, and at the end no
      // byte may be left buffered or waiting.
      auto run = [&](const support::Plan& plan) {
        ScriptedInStream in({}, config.bufSize);
        in.setBlockByThrowing(config.blockByThrowing);
        PatternParser parser(c.units);
        EXPECT_TRUE(support::feedInChunks(in, c.input, plan,
                                          [&](rdr::InStream& s) { return parser.step(s); }));
        EXPECT_EQ(0u, in.avail() + in.pending());
        return std::make_pair(parser.values, parser.checkpoints);
      };
      // The whole input in one chunk gives the reference, and its last checkpoint must sit at the
      // end of the input.
      auto whole = run({c.input.size()});
      EXPECT_EQ(c.expected, whole.first);
      EXPECT_EQ(static_cast<int64_t>(c.input.size()), whole.second.back());
      // Every split must reproduce the reference's values and checkpoints exactly.
      support::expectSameForEverySplit(support::everySplit(c.input.size()), run);
    }
  }
}

TEST(InStreamPatterns, SameValuesWhenBytesTrickleOneAtATime) {
  for (const PatternCase& c : patternCases()) {
    SCOPED_TRACE(c.name);
    ScriptedInStream in;
    // All bytes are there, but each fill yields at most one, so a single step must get through
    // every unit by refilling repeatedly.
    in.setMaxPerFill(1);
    in.arrive(c.input);
    PatternParser parser(c.units);
    EXPECT_TRUE(parser.step(in));
    EXPECT_EQ(c.expected, parser.values);
  }
}

// ---------------------------------------------------------------------------
// Rewind after a short read.

TEST(InStreamRewind, ShortReadGoesBackToTheCheckpoint) {
  Bytes message = iota(20);
  ScriptedInStream in;
  // Only 15 of the 20 bytes arrive, and the checkpoint stays at 0.
  in.arrive(message.data(), 15);
  in.setCheckpoint();
  uint8_t tmp[20];

  in.readBytes(tmp, 10);
  // Asking for 10 more bytes when only 5 are buffered fails without waiting and goes back to the
  // checkpoint, with all 15 bytes available again.
  EXPECT_FALSE(in.check(false, 10));
  EXPECT_EQ(0, in.pos());
  EXPECT_EQ(15u, in.avail());

  in.readBytes(tmp, 10);
  // Here the shortage throws instead, and the stream still rewinds to 0.
  EXPECT_THROW(in.readBytes(tmp, 10), rdr::BlockException);
  EXPECT_EQ(0, in.pos());

  in.arrive(message.data() + 15, 5);
  // Once the last 5 bytes arrive, reading from the checkpoint yields the whole message.
  const uint8_t* p = in.readBytes(tmp, 20);
  EXPECT_EQ(0, memcmp(p, message.data(), 20));
  EXPECT_EQ(20, in.pos());
}

TEST(InStreamRewind, ByteReadWithNothingThereThrowsBlock) {
  ScriptedInStream in;
  EXPECT_THROW(in.readU8(), rdr::BlockException);
  in.arrive({9});
  EXPECT_EQ(9, in.readU8());
}

TEST(InStreamRewind, NonRewindableStreamRefusesToRewind) {
  ScriptedInStream in;
  in.setRewindable(false);
  try {
    in.rewind();
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ("Attempt to rewind a non-rewindable stream", e.what());
  }
}

TEST(InStreamRewind, FailureOtherThanBlockPassesThroughWithoutRewind) {
  ScriptedInStream in;
  in.arrive({1, 2});
  in.endOfData();
  in.setCheckpoint();
  in.readU8();
  EXPECT_THROW(in.readU16(), rdr::EndOfStream);
  // EndOfStream is not a shortage, so no rewind happens.
  EXPECT_EQ(1, in.pos());  // the byte read before the failure stays consumed
}

// ---------------------------------------------------------------------------
// Edge cases of the read operations.

TEST(InStreamRead, ZeroBytesReturnsTheCursor) {
  Bytes data = {1, 2};
  rdr::MemInStream in(data.data(), data.size());
  // With no bytes to read, the cursor comes back unchanged and nothing is consumed.
  EXPECT_EQ(data.data(), in.readBytes(nullptr, 0));
  EXPECT_EQ(0, in.pos());
}

// Found by fuzzing: an empty field read into an empty vector's data() passed
// a null pointer to memcpy (undefined even for zero bytes).
TEST(InStreamRead, ZeroBytesIntoANullDestinationCopiesNothing) {
  Bytes data = {1, 2};
  rdr::MemInStream in(data.data(), data.size());
  in.readBytesInto(nullptr, 0);
  EXPECT_EQ(0, in.pos());
  rdr::MemInStream empty(nullptr, 0);
  empty.readBytesInto(nullptr, 0);
  EXPECT_EQ(0, empty.pos());
}

TEST(InStreamRead, StringLengthLimit) {
  struct Case {
    uint32_t length;
    uint32_t maximum;
    bool fits;
  } cases[] = {{256, 256, true}, {257, 256, false}, {0, 256, true}, {1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // A big-endian 4-byte length, followed by that many 'x'. A string fits when length <= maximum,
    // so a maximum of 0 rejects a length of 1.
    Bytes data = {uint8_t(c.length >> 24), uint8_t(c.length >> 16), uint8_t(c.length >> 8),
                  uint8_t(c.length)};
    data.resize(4 + c.length, 'x');
    rdr::MemInStream in(data.data(), data.size());
    if (c.fits) {
      std::unique_ptr<char[]> s(in.readString(c.maximum));
      EXPECT_EQ(std::string(c.length, 'x'), s.get());
      EXPECT_EQ(static_cast<int64_t>(data.size()), in.pos());
    } else {
      EXPECT_THROW(in.readString(c.maximum), rdr::StringTooLongException);
      EXPECT_EQ(4, in.pos());  // the length is consumed
    }
  }
}

TEST(InStreamRead, StringCutShortFreesItsBufferAndRewinds) {
  ScriptedInStream in;
  in.arrive({0, 0, 0, 4, 'a', 'b'});
  in.setCheckpoint();
  EXPECT_THROW(in.readString(16), rdr::BlockException);  // LeakSanitizer checks the free
  EXPECT_EQ(0, in.pos());
  // After the missing two bytes arrive, the read starts again at the length field.
  in.arrive({'c', 'd'});
  std::unique_ptr<char[]> s(in.readString(16));
  EXPECT_STREQ("abcd", s.get());
}

TEST(InStreamRead, U32OverThreeBytesOfMemoryIsEndOfStream) {
  Bytes data = {1, 2, 3};
  rdr::MemInStream in(data.data(), data.size());
  // Memory has no more bytes to come, so a short read there is end of stream and not a block.
  EXPECT_THROW(in.readU32(), rdr::EndOfStream);
}

TEST(InStreamRead, ItemsAreLoweredToWholeItemsBuffered) {
  ScriptedInStream in;
  in.arrive(iota(10));
  uint8_t tmp[4];
  size_t n = 100;
  // 10 bytes hold two whole 4-byte items, so the request for 100 drops to 2 and 8 bytes are
  // consumed.
  const uint8_t* p = in.readItems(tmp, 4, &n);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(2u, n);
  EXPECT_EQ(8, in.pos());
  n = 1;
  EXPECT_EQ(nullptr, in.readItems(tmp, 4, &n));  // 2 of 4 bytes: rewinds
  EXPECT_EQ(0, in.pos());
}

TEST(InStreamRead, ItemCountsNearTheTopOfSizeTDoNotOverflow) {
  Bytes data = iota(64);
  rdr::MemInStream in(data.data(), data.size());
  size_t n = SIZE_MAX / 4 + 2;  // 4 * n wraps around to 4
  // The count is limited to the 64 bytes there, giving 16 items, not the single item a wrapped
  // product of 4 bytes would give.
  ASSERT_NE(nullptr, in.readItems(nullptr, 4, &n));
  EXPECT_EQ(16u, n);
  EXPECT_EQ(64, in.pos());
}

TEST(InStreamRead, ItemLargerThanTheBufferIsAssembledInTheCallersBuffer) {
  // The buffer is 4 bytes and each item is 6, so the item is built up in tmp across fills, and
  // only one item comes back.
  ScriptedInStream in({}, 4);
  in.setRewindable(false);
  in.arrive(iota(12));
  uint8_t tmp[6];
  size_t n = 2;
  const uint8_t* p = in.readItems(tmp, 6, &n);
  EXPECT_EQ(tmp, p);
  EXPECT_EQ(1u, n);
  EXPECT_EQ("000102030405", hex(p, 6));
  EXPECT_EQ(6, in.pos());
}

TEST(InStreamRead, UnitLargerThanTheBufferFails) {
  ScriptedInStream in({}, 16);
  in.arrive(iota(17));
  in.setCheckpoint();
  uint8_t tmp[17];
  try {
    // 17 bytes from the checkpoint can never fit a 16-byte buffer, so the stream reports an
    // overrun instead of waiting for more.
    in.readBytes(tmp, 17);
    FAIL();
  } catch (rdr::BlockException&) {
    FAIL() << "not a shortage";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("InStream overrun: buffer size exceeded", e.what());
  }
}

TEST(InStreamRead, NonRewindableStreamReadsAnyAmountThroughASmallBuffer) {
  Bytes data = iota(200);
  ScriptedInStream in({}, 8);
  in.setRewindable(false);
  in.arrive(data);
  Bytes got(200);
  const uint8_t* p = in.readBytes(got.data(), 200);
  EXPECT_EQ(data, Bytes(p, p + 200));
  EXPECT_EQ(200, in.pos());
  // 200 bytes through an 8-byte buffer take at least 200 / 8 = 25 fills.
  EXPECT_GE(in.fills(), 25);
}

TEST(InStreamRead, ConsumedBytesAreDroppedSoARewindableStreamReadsOnAndOn) {
  ScriptedInStream in({}, 16);
  Bytes data = iota(250);
  in.arrive(data);
  for (int i = 0; i < 25; ++i) {
    uint8_t tmp[10];
    const uint8_t* p = in.readBytes(tmp, 10);
    EXPECT_EQ(data[i * 10], p[0]);
    // Moving the checkpoint up after each read lets the 16-byte buffer drop consumed bytes, so all
    // 250 pass through.
    in.setCheckpoint();
  }
  EXPECT_EQ(250, in.pos());
}

TEST(InStreamReposition, Table) {
  Bytes data = iota(32);
  struct Case {
    int64_t checkpoint;
    int64_t target;
    bool ok;
  } cases[] = {{4, 4, true}, {4, 20, true}, {4, 3, false}, {0, 32, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    rdr::MemInStream in(data.data(), data.size());
    in.skip(static_cast<size_t>(c.checkpoint));
    in.setCheckpoint();
    in.skip(2);
    if (c.ok) {
      in.reposition(c.target);
      EXPECT_EQ(c.target, in.pos());
    } else {
      try {
        in.reposition(c.target);
        FAIL();
      } catch (plat::Exception& e) {
        EXPECT_STREQ("Can't reposition before checkpoint", e.what());
      }
    }
  }
}

TEST(InStreamDeathTest, AdvanceOutsideTheWindowIsFatal) {
  Bytes data = iota(4);
  rdr::MemInStream in(data.data(), data.size());
  // data + 5 lies past the 4-byte window, and the assertion aborts the process.
  EXPECT_DEATH(in.advanceTo(data.data() + 5), "Assertion 'p >= ptr && p <= end' failed");
}

TEST(InStreamDeathTest, ReadingNoItemsIsFatal) {
  Bytes data = iota(4);
  rdr::MemInStream in(data.data(), data.size());
  size_t n = 0;
  // A zero item count trips an assertion instead of returning.
  EXPECT_DEATH(in.readItems(nullptr, 1, &n), "Assertion '\\*nItems > 0' failed");
}

// ---------------------------------------------------------------------------
// Positions stay right past 2^31 bytes.

// Hands out bytes without producing them: only positions matter here.
class EndlessInStream : public rdr::BufferedInStream {
 public:
  EndlessInStream() : rdr::BufferedInStream(1 << 20) {}

 protected:
  // Claims every byte asked for without writing any, so the stream never runs out.
  size_t fillBuffer(uint8_t*, size_t maxLength) override { return maxLength; }
};

TEST(InStreamPositions, PassTwoToTheThirtyOne) {
  EndlessInStream in;
  const int64_t mib = 1 << 20;
  const int64_t total = (int64_t(1) << 31) + 3 * mib;
  // One MiB per step with a checkpoint each time, until positions pass 2^31 by 3 MiB.
  for (int64_t done = 0; done < total; done += mib) {
    in.skip(static_cast<size_t>(mib));
    in.setCheckpoint();
  }
  EXPECT_EQ(total, in.pos());
  EXPECT_EQ(total, in.checkpointPos());
  in.reposition(total + 10);
  EXPECT_EQ(total + 10, in.pos());
  // Moving back before the checkpoint is refused here too, at 64-bit positions.
  EXPECT_THROW(in.reposition(total - 1), plat::Exception);
}

}  // namespace

}  // namespace in_stream_test
