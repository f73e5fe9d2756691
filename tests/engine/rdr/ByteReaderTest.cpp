/*
 * Checks a reader that collects a field of known length from an input stream. When the field is
 * already buffered, it is returned in place. When a copy is asked for, it is gathered into a
 * caller's destination. While bytes are still arriving, the reader returns null after committing
 * what it has collected through the stream's checkpoint. Each attempt calls init with the same
 * length and then read; reset ends the field. FieldParser shows this cycle inside a resumable
 * message parser.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "rdr/ByteReader.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rdr/Splits.h"

namespace {

using support::Bytes;
using support::ScriptedInStream;

// Returns n bytes counting up from first; the cast wraps values past 255.
Bytes iota(size_t n, uint8_t first = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

TEST(ByteReader, WhollyBufferedFieldIsReturnedInPlace) {
  ScriptedInStream in;
  in.arrive(iota(10));
  ASSERT_TRUE(in.check(false, 10));  // the bytes are in the stream's buffer
  rdr::ByteReader reader;
  reader.init(in, 10);
  const uint8_t* where = in.cursor();
  EXPECT_EQ(where, reader.read(in));
  // No copy was made, and the stream's cursor has moved past all ten bytes.
  EXPECT_EQ(10, in.pos());
}

TEST(ByteReader, CopyRequiredCollectsIntoTheDestination) {
  ScriptedInStream in;
  in.arrive(iota(10));
  rdr::ByteReader reader;
  uint8_t dest[10] = {};
  reader.init(in, 10, dest, true);
  EXPECT_EQ(dest, reader.read(in));
  EXPECT_EQ(iota(10), Bytes(dest, dest + 10));
}

TEST(ByteReader, FieldArrivingInThreePiecesIsCommittedPieceByPiece) {
  const Bytes field = iota(10, 0x40);
  ScriptedInStream in({{0x40, 0x41, 0x42}, {0x43, 0x44, 0x45}, {0x46, 0x47, 0x48, 0x49}});
  rdr::ByteReader reader;
  const int64_t collectedAfter[] = {3, 6};
  // The field arrives as 3, then 6 of its 10 bytes. After each partial attempt, read returns null
  // and the checkpoint sits exactly at the collected count.
  for (int64_t collected : collectedAfter) {
    in.arriveNext();
    reader.init(in, 10);  // every attempt starts the field again
    EXPECT_EQ(nullptr, reader.read(in));
    EXPECT_EQ(collected, reader.collected());
    EXPECT_EQ(collected, in.checkpointPos());
    in.rewind();  // a rewind never re-delivers what was taken
    EXPECT_EQ(collected, in.pos());
  }
  in.arriveNext();
  reader.init(in, 10);
  const uint8_t* p = reader.read(in);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(field, Bytes(p, p + 10));
  reader.reset(in);
  EXPECT_FALSE(reader.isBusy());
  EXPECT_EQ(10, in.checkpointPos());
}

TEST(ByteReader, InitRejectsBadLengths) {
  struct Case {
    int64_t busyWith;  // 0: idle
    int64_t length;
    const char* text;
  } cases[] = {
      {5, 6, "ByteReader::init: bad len"},
      {0, -1, "ByteReader::init: length out of range"},
      {0, rdr::ByteReader::kMaxLength + 1, "ByteReader::init: length out of range"},
      {0, int64_t(65535) * 65535 * 4, "ByteReader::init: length out of range"},
  };
  // The first case makes the reader busy with a 5-byte field that has no bytes yet. Asking for 6
  // then fails, while repeating the same length, as in the three-piece test, is accepted. After
  // any rejection, length() still reports the earlier field, so a failed init changes nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ScriptedInStream in;
    rdr::ByteReader reader;
    if (c.busyWith) {
      reader.init(in, c.busyWith);
      EXPECT_EQ(nullptr, reader.read(in));
    }
    try {
      reader.init(in, c.length);
      FAIL();
    } catch (plat::Exception& e) {
      EXPECT_STREQ(c.text, e.what());
    }
    EXPECT_EQ(c.busyWith, reader.length());
  }
}

TEST(ByteReader, StreamFailuresPassThroughAndKeepTheBytes) {
  ScriptedInStream in;
  in.arrive({1, 2, 3});
  in.endOfData();
  rdr::ByteReader reader;
  reader.init(in, 5);
  // Only 3 of the 5 bytes exist before the end of data. The end-of-stream exception reaches the
  // caller, and those 3 bytes stay counted as collected.
  EXPECT_THROW(reader.read(in), rdr::EndOfStream);
  EXPECT_EQ(3, reader.collected());
}

TEST(ByteReader, ZeroLengthFieldIsCompleteAtOnce) {
  ScriptedInStream in;
  rdr::ByteReader reader;
  reader.init(in, 0);
  // An empty field is complete on the first read, with or without a copy, even with a null
  // destination.
  EXPECT_NE(nullptr, reader.read(in));
  reader.init(in, 0, nullptr, true);
  EXPECT_NE(nullptr, reader.read(in));
}

// A length byte, a field of that many bytes, a U16 trailer: the shape of a
// clipboard or cursor message.
struct FieldParser {
  FieldParser(uint8_t* dest, bool copy) : dest(dest), copy(copy) {}

  // One attempt. It returns false only while the field is incomplete. If the length byte or
  // trailer is short, the stream's exception propagates. Because the length byte is committed
  // before state becomes 1, a later attempt never reads it twice.
  bool step(rdr::InStream& in) {
    if (state == 0) {
      len = in.readU8();
      in.setCheckpoint();
      state = 1;
    }
    if (state == 1) {
      reader.init(in, len, dest, copy);
      const uint8_t* p = reader.read(in);
      // The reader has committed what it collected, so the next attempt re-enters state 1 and
      // calls init again with the same length.
      if (!p) return false;
      field.assign(p, p + len);
      reader.reset(in);
      state = 2;
    }
    trailer = in.readU16();
    in.setCheckpoint();
    return true;
  }

  rdr::ByteReader reader;
  uint8_t* const dest;
  const bool copy;
  // Indicates the next step to perform: 0 reads the length byte, 1 collects the field, 2 reads the
  // trailer.
  int state = 0;
  uint8_t len = 0;
  Bytes field;
  uint16_t trailer = 0;
};

TEST(ByteReader, FieldCollectedAcrossAnyArrivalsIsTheSame) {
  struct Case {
    const char* name;
    size_t fieldLength;
    size_t bufSize;
    bool withDest;
    bool copy;
  } cases[] = {
      {"owned buffer", 24, 0, false, false},
      {"destination, copy required", 24, 0, true, true},
      {"field larger than the stream's buffer", 100, 16, false, false},
      {"empty field", 0, 16, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The input is one length byte, then the field counting up from 0x80, then a 0xbeef trailer.
    // For the 24-byte field, that is 27 bytes in all.
    Bytes input = {static_cast<uint8_t>(c.fieldLength)};
    Bytes field = iota(c.fieldLength, 0x80);
    input.insert(input.end(), field.begin(), field.end());
    input.push_back(0xbe);
    input.push_back(0xef);
    auto run = [&](const support::Plan& plan) {
      ScriptedInStream in({}, c.bufSize);
      Bytes dest(c.fieldLength);
      FieldParser parser(c.withDest ? dest.data() : nullptr, c.copy);
      EXPECT_TRUE(
          support::feedInChunks(in, input, plan, [&](rdr::InStream& s) { return parser.step(s); }));
      if (c.withDest) {
        EXPECT_EQ(field, dest);
      }
      return std::make_tuple(parser.field, parser.trailer, in.checkpointPos());
    };
    // Delivered in one arrival, the input gives the field, the trailer, and a final checkpoint at
    // the full input size. Every split of the arrivals must give the same triple.
    EXPECT_EQ(std::make_tuple(field, uint16_t(0xbeef), int64_t(input.size())), run({input.size()}));
    support::expectSameForEverySplit(support::everySplit(input.size()), run);
  }
}

}  // namespace
