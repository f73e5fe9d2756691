// Framed messages of the 4.x dialect: the frames the server writes, byte for
// byte, and the client's framed messages read back whole and split.
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "rfbserver/Framing.h"

namespace rfbserver {
namespace {

using rfbtest::B;
using rfbtest::Bytes;
using rfbtest::dump;

struct FrameCase {
  const char* name;
  Bytes message;
  FrameShape shape;
  Bytes expected;
};

FrameShape shape(std::vector<size_t> breaks, bool emptyFrames = false, bool emptyLast = false) {
  FrameShape s;
  s.breaks = std::move(breaks);
  s.emptyFrames = emptyFrames;
  s.emptyLastFrame = emptyLast;
  return s;
}

std::vector<FrameCase> frameCases() {
  FrameShape small;
  small.maxFrame = 2;
  FrameShape longer;
  longer.lastLengthDelta = 3;
  FrameShape noEnd;
  noEnd.omitEndBit = true;
  return {
      {"five_bytes_one_frame", B()("abcde"), {}, B()({0x80, 0x05})("abcde")},
      {"empty_message", {}, {}, B()({0x80, 0x00})},
      {"break_like_a_flush", B()("abcde"), shape({3}),
       B()({0x00, 0x03})("abc")({0x80, 0x02})("de")},
      {"ten_then_three", Bytes(13, 7), shape({10}),
       B()({0x00, 0x0A})(Bytes(10, 7))({0x80, 0x03})(Bytes(3, 7))},
      {"empty_frames_between", B()("ab"), shape({1}, true),
       B()({0x00, 0x00, 0x00, 0x01})("a")({0x00, 0x00, 0x80, 0x01})("b")},
      {"empty_last_frame", B()("ab"), shape({}, false, true),
       B()({0x00, 0x02})("ab")({0x80, 0x00})},
      {"frame_limit", B()("abcde"), small,
       B()({0x00, 0x02})("ab")({0x00, 0x02})("cd")({0x80, 0x01})("e")},
      {"last_header_claims_more", B()("ab"), longer, B()({0x80, 0x05})("ab")},
      {"last_frame_without_end_bit", B()("ab"), noEnd, B()({0x00, 0x02})("ab")},
  };
}

TEST(FramingTest, MessagesFrameAsShaped) {
  for (const FrameCase& c : frameCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dump(c.expected), dump(Framing::frame(c.message, c.shape)));
  }
}

TEST(FramingTest, LongMessageUsesFramesOf32766) {
  const Bytes message(70000, 0x33);
  const Bytes framed = Framing::frame(message);
  ASSERT_EQ(70000u + 6, framed.size());
  EXPECT_EQ(dump(B()({0x7F, 0xFE})), dump(Bytes(framed.begin(), framed.begin() + 2)));
  EXPECT_EQ(dump(B()({0x7F, 0xFE})), dump(Bytes(framed.begin() + 32768, framed.begin() + 32770)));
  // 4468 = 0x1174, with the end bit.
  EXPECT_EQ(dump(B()({0x91, 0x74})), dump(Bytes(framed.begin() + 65536, framed.begin() + 65538)));
}

TEST(FramingTest, FrameSizeIsChecked) {
  FrameShape s;
  s.maxFrame = 0;
  EXPECT_THROW(Framing::frame(B()("a"), s), std::invalid_argument);
  s.maxFrame = 32768;
  EXPECT_THROW(Framing::frame(B()("a"), s), std::invalid_argument);
  s.maxFrame = 32767;
  EXPECT_NO_THROW(Framing::frame(B()("a"), s));
}

TEST(FramedReaderTest, RoundTripsWhateverTheSplit) {
  const std::vector<Bytes> messages = {B()("abcde"), {}, Bytes(70000, 9), B()("xyz")};
  const std::vector<FrameShape> shapes = {{}, shape({1, 2}, true), shape({}, false, true)};
  for (const FrameShape& s : shapes) {
    Bytes stream;
    for (const Bytes& m : messages) {
      const Bytes f = Framing::frame(m, s);
      stream.insert(stream.end(), f.begin(), f.end());
    }
    for (size_t chunk : {1, 3, 100000}) {
      MemoryTransport in(stream, chunk);
      const FramedReader reader;
      Bytes got;
      for (const Bytes& m : messages) {
        ASSERT_TRUE(reader.read(in, &got));
        EXPECT_EQ(m, got);
      }
      EXPECT_FALSE(reader.read(in, &got));
    }
  }
}

TEST(FramedReaderTest, ReportsFrameSizes) {
  MemoryTransport in(B()({0x00, 0x03})("abc")({0x00, 0x00})({0x80, 0x02})("de"));
  Bytes got;
  std::vector<size_t> frames;
  ASSERT_TRUE(FramedReader().read(in, &got, &frames));
  EXPECT_EQ(B()("abcde").v, got);
  EXPECT_EQ((std::vector<size_t>{3, 0, 2}), frames);
}

TEST(FramedReaderTest, TruncatedAndOversizedMessagesFail) {
  const FramedReader reader(10);
  Bytes got;
  MemoryTransport halfHeader(B()({0x80}));
  EXPECT_THROW(reader.read(halfHeader, &got), ConnectionClosed);
  MemoryTransport shortFrame(B()({0x80, 0x05})("abc"));
  EXPECT_THROW(reader.read(shortFrame, &got), ConnectionClosed);
  MemoryTransport noEnd(B()({0x00, 0x02})("ab"));
  EXPECT_THROW(reader.read(noEnd, &got), ConnectionClosed);
  MemoryTransport tooLong(B()({0x00, 0x08})(Bytes(8, 0))({0x80, 0x03})(Bytes(3, 0)));
  EXPECT_THROW(reader.read(tooLong, &got), std::length_error);
}

}  // namespace
}  // namespace rfbserver
