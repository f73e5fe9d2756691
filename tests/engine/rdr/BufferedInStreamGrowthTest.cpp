// A buffered stream whose subclass grows the buffer: from inside fillBuffer
// (the bearer's input stream does so when a chunk does not fit) and between
// reads. Every position and every kept byte must survive the move.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "rdr/BufferedInStream.h"
#include "rdr/Exceptions.h"

namespace {

// The byte at stream position i.
uint8_t at(int64_t i) {
  return static_cast<uint8_t>(i * 31 + 7);
}

// Produces the byte pattern in fills of `fillSize` bytes; before the fills
// listed in `growBefore` it grows its buffer by `growBy` and fills all but
// one byte of the new room, more than the room it was offered.
class GrowingInStream : public rdr::BufferedInStream {
 public:
  GrowingInStream(size_t bufSize, size_t fillSize) : BufferedInStream(bufSize), fill_(fillSize) {}

  void growNow(size_t by) { growBuffer(bufSize() + by); }
  std::deque<int> growBefore;
  size_t growBy = 0;
  int fills = 0;

 protected:
  size_t fillBuffer(uint8_t* dest, size_t maxLength) override {
    ++fills;
    size_t n = fill_ < maxLength ? fill_ : maxLength;
    if (!growBefore.empty() && growBefore.front() == fills) {
      growBefore.pop_front();
      const size_t offset = static_cast<size_t>(dest - fillPoint());
      growBuffer(bufSize() + growBy);
      dest = fillPoint() + offset;
      n = static_cast<size_t>(bufferLimit() - dest) - 1;
    }
    for (size_t i = 0; i < n; ++i) dest[i] = at(produced_ + static_cast<int64_t>(i));
    produced_ += static_cast<int64_t>(n);
    return n;
  }

 private:
  const size_t fill_;
  int64_t produced_ = 0;
};

TEST(BufferedInStreamGrowth, GrowingInsideFillBufferKeepsEveryByte) {
  struct Case {
    const char* name;
    size_t bufSize, fillSize, growBy;
    std::deque<int> growBefore;
    size_t unit;  // fits only in the grown buffer
  };
  const Case cases[] = {
      {"first fill", 16, 16, 48, {1}, 60},
      {"with bytes kept", 16, 5, 100, {3}, 110},
      {"twice in a row", 8, 3, 8, {2, 3}, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrowingInStream in(c.bufSize, c.fillSize);
    in.growBefore = c.growBefore;
    in.growBy = c.growBy;
    // One unit read from a single checkpoint: everything stays buffered.
    uint8_t unit[120];
    in.readBytesInto(unit, c.unit);
    for (size_t i = 0; i < c.unit; ++i) ASSERT_EQ(at(static_cast<int64_t>(i)), unit[i]) << i;
    EXPECT_TRUE(in.growBefore.empty());
    EXPECT_EQ(static_cast<int64_t>(c.unit), in.pos());
    in.rewind();
    EXPECT_EQ(0, in.pos());
    EXPECT_EQ(at(0), in.readU8());
  }
}

TEST(BufferedInStreamGrowth, GrowingKeepsTheCheckpointCursorAndPositions) {
  GrowingInStream in(32, 32);
  uint8_t skipped[20];
  in.readBytesInto(skipped, 10);
  in.setCheckpoint();            // checkpoint at 10
  in.readBytesInto(skipped, 5);  // cursor at 15, end at 32
  in.growNow(64);
  EXPECT_EQ(96u, in.bufSize());
  EXPECT_EQ(15, in.pos());
  EXPECT_EQ(10, in.checkpointPos());
  EXPECT_EQ(17u, in.avail());
  EXPECT_EQ(at(15), in.readU8());
  in.rewind();
  EXPECT_EQ(10, in.pos());
  // The rest of the unit still reads across the old end.
  uint8_t unit[40];
  in.readBytesInto(unit, sizeof(unit));
  for (size_t i = 0; i < sizeof(unit); ++i) ASSERT_EQ(at(10 + static_cast<int64_t>(i)), unit[i]);
}

}  // namespace
