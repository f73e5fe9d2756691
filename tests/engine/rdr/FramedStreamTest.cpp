#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "rdr/BufferedInStream.h"
#include "rdr/Exceptions.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStreamV4.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStreamV4.h"
#include "support/plat/StderrCapture.h"
#include "support/rdr/LentBlocksInStream.h"
#include "support/rdr/PartialOutStream.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rdr/Splits.h"

namespace {

using support::Bytes;
using support::ScriptedInStream;

Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 13);
  return b;
}

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// One frame as it appears on the wire.
struct Frame {
  size_t length;
  bool last;
  bool operator==(const Frame& o) const { return length == o.length && last == o.last; }
};

std::ostream& operator<<(std::ostream& os, const Frame& f) {
  return os << "{" << f.length << (f.last ? ", last}" : "}");
}

// Splits a wire into frames and the payloads of whole messages.
struct Wire {
  std::vector<Frame> frames;
  std::vector<Bytes> messages;
};

Wire parseWire(const Bytes& wire) {
  Wire w;
  Bytes message;
  size_t at = 0;
  while (at < wire.size()) {
    EXPECT_LE(at + 2, wire.size()) << "cut-off header";
    if (at + 2 > wire.size()) break;
    size_t header = (wire[at] << 8) | wire[at + 1];
    Frame f{header & 0x7FFF, (header & 0x8000) != 0};
    at += 2;
    EXPECT_LE(at + f.length, wire.size()) << "cut-off payload";
    if (at + f.length > wire.size()) break;
    message.insert(message.end(), wire.begin() + at, wire.begin() + at + f.length);
    at += f.length;
    w.frames.push_back(f);
    if (f.last) {
      w.messages.push_back(message);
      message.clear();
    }
  }
  EXPECT_TRUE(message.empty()) << "unfinished message at the end of the wire";
  return w;
}

// The 4.x header with a smaller frame limit, so frame boundaries fall within
// messages short enough to split at every byte.
class SmallFrameOutStream : public rdr::FramedOutStream {
 public:
  SmallFrameOutStream(rdr::OutStream* source, size_t maxFrame)
      : rdr::FramedOutStream(source, maxFrame, 2) {}

 protected:
  void writeFrameHdr(size_t length, bool endOfMsg, bool) override {
    writeU16(static_cast<uint16_t>((endOfMsg ? 0x8000 : 0) | length));
  }
};

// ---------------------------------------------------------------------------
// Writing

TEST(OutStreamV4, FramesFollowWindowFullsFlushesAndTheMessageEnd) {
  struct Case {
    const char* name;
    std::vector<int> writes;  // byte counts; -1 is a flush inside the message
    std::vector<Frame> frames;
  } cases[] = {
      {"empty message", {}, {{0, true}}},
      {"one byte", {1}, {{1, true}}},
      {"exactly one frame", {32766}, {{32766, true}}},
      {"one past a frame", {32767}, {{32766, false}, {1, true}}},
      {"70000 bytes", {70000}, {{32766, false}, {32766, false}, {4468, true}}},
      {"flush inside", {10, -1, 3}, {{10, false}, {3, true}}},
      {"flush at the end", {10, -1}, {{10, false}, {0, true}}},
      {"writes across frames",
       {20000, 20000, 30000},
       {{32766, false}, {32766, false}, {4468, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rdr::MemOutStream sink(1 << 20);
    rdr::OutStreamV4 out(&sink);
    Bytes payload;
    out.startMsg();
    for (int w : c.writes) {
      if (w < 0) {
        out.flush();
        continue;
      }
      Bytes block = pattern(static_cast<size_t>(w), static_cast<uint32_t>(payload.size()));
      out.writeBytes(block.data(), block.size());
      payload.insert(payload.end(), block.begin(), block.end());
    }
    out.endMsg(true);
    Bytes wire(sink.data(), sink.data() + sink.length());
    Wire parsed = parseWire(wire);
    EXPECT_EQ(c.frames, parsed.frames);
    ASSERT_EQ(1u, parsed.messages.size());
    EXPECT_EQ(payload, parsed.messages[0]);
    EXPECT_EQ(static_cast<int64_t>(wire.size()), out.length());
  }
}

TEST(OutStreamV4, EmptyMessageIsOneEndOfMessageHeader) {
  rdr::MemOutStream sink;
  rdr::OutStreamV4 out(&sink);
  out.startMsg();
  out.endMsg(false);
  EXPECT_EQ((Bytes{0x80, 0x00}), Bytes(sink.data(), sink.data() + sink.length()));
}

TEST(OutStreamV4, FixedWidthWritesStraddlingAFrameGoToTheNextFrame) {
  rdr::MemOutStream sink;
  SmallFrameOutStream out(&sink, 5);
  out.startMsg();
  out.writeU8(1);
  out.writeU16(0x0203);
  out.writeU32(0x04050607);  // only 2 bytes left in the frame
  out.endMsg(false);
  Wire w = parseWire(Bytes(sink.data(), sink.data() + sink.length()));
  EXPECT_EQ((std::vector<Frame>{{3, false}, {4, true}}), w.frames);
  EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7}), w.messages.at(0));
}

TEST(OutStreamV4, SpaceLeavesRoomForAHeader) {
  support::PartialOutStream sink({}, 100);
  rdr::OutStreamV4 out(&sink);
  EXPECT_EQ(sink.space() - 2, out.space());
  rdr::OutStreamV4 unattached(nullptr);
  EXPECT_EQ(0u, unattached.space());
  EXPECT_EQ(0, unattached.length());
}

// The header writer's contract is checked: a writer that writes the wrong
// number of bytes is an error, not a corrupt stream.
class ShortHeaderOutStream : public rdr::FramedOutStream {
 public:
  explicit ShortHeaderOutStream(rdr::OutStream* source) : rdr::FramedOutStream(source, 100, 2) {}

 protected:
  void writeFrameHdr(size_t, bool, bool) override { writeU8(0); }
};

TEST(FramedOutStream, MisuseThrowsFrameExceptionsNamingTheOperation) {
  struct Case {
    const char* text;
    void (*misuse)(rdr::FramedOutStream& out, rdr::OutStream& sink);
  } cases[] = {
      {"FramedOutStream::startFrame: unfinished frame",
       [](rdr::FramedOutStream& out, rdr::OutStream&) {
         out.startMsg();
         out.startFrame(1);
       }},
      {"FramedOutStream::endFrame: not in frame",
       [](rdr::FramedOutStream& out, rdr::OutStream&) { out.endFrame(true, 0); }},
      {"FramedOutStream::endMsg: not in frame",
       [](rdr::FramedOutStream& out, rdr::OutStream&) { out.endMsg(true); }},
      {"FramedOutStream::setUnderlying: unfinished frame",
       [](rdr::FramedOutStream& out, rdr::OutStream& sink) {
         out.startMsg();
         out.setUnderlying(&sink);
       }},
      {"FramedOutStream::endFrame: not in frame",  // a write outside a message
       [](rdr::FramedOutStream& out, rdr::OutStream&) { out.writeU32(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rdr::MemOutStream sink;
    rdr::OutStreamV4 out(&sink);
    try {
      c.misuse(out, sink);
      ADD_FAILURE() << "no exception";
    } catch (rdr::FrameException& e) {
      EXPECT_STREQ(c.text, e.what());
    }
    if (out.inFrame()) out.endMsg(false);
  }

  rdr::MemOutStream sink;
  ShortHeaderOutStream bad(&sink);
  bad.startMsg();
  try {
    bad.endMsg(false);
    ADD_FAILURE() << "no exception";
  } catch (rdr::FrameException& e) {
    EXPECT_STREQ("FramedOutStream::endFrame: writeFrameHdr error", e.what());
  }
}

TEST(FramedOutStream, DestroyedWithAnOpenFrameSaysSo) {
  rdr::MemOutStream sink;
  std::string err = support::captureStderr([&] {
    rdr::OutStreamV4 out(&sink);
    out.startMsg();
  });
  EXPECT_EQ("~FramedOutStream: unfinished frame?\n", err);
  EXPECT_EQ("", support::captureStderr([&] { rdr::OutStreamV4 out(&sink); }));
}

TEST(FramedOutStream, FlushOutsideAFrameFollowsTheSourcesWindow) {
  support::PartialBufferedOutStream sink({}, 64);
  rdr::OutStreamV4 out(&sink);
  out.startMsg();
  out.writeU8(7);
  out.endMsg(false);
  out.flush();  // the source hands its bytes on and starts its buffer again
  EXPECT_EQ(3, out.length());
  out.startMsg();
  out.endMsg(true);
  EXPECT_EQ((Bytes{0x80, 0x01, 7, 0x80, 0x00}), sink.taken());
  EXPECT_EQ(5, out.length());
}

// ---------------------------------------------------------------------------
// Reading

// Reads messages the way the 4.x reader does: each attempt resumes where the
// last committed unit ended.
class MessageReader {
 public:
  enum Mode {
    kBytes,   // readU8 per byte, checkpoint after each, until atEndOfMsg
    kChunks,  // readBytesInto of 7 bytes (crossing frames) for known lengths
    kCopy,    // copyMsgTo
    kSkip,    // skipMsg; the message is recorded as its length in zeros
  };

  MessageReader(rdr::FramedInStream& in, Mode mode, std::vector<size_t> lengths = {})
      : in_(in), mode_(mode), lengths_(std::move(lengths)) {}

  // One attempt; true once `count` messages are read.
  bool step(size_t count) {
    while (messages_.size() < count) {
      in_.startMsg();
      switch (mode_) {
        case kBytes:
          while (!in_.atEndOfMsg()) {
            current_.push_back(in_.readU8());
            in_.setCheckpoint();
          }
          break;
        case kChunks: {
          size_t length = lengths_.at(messages_.size());
          while (current_.size() < length) {
            uint8_t chunk[7];
            size_t n = std::min(sizeof(chunk), length - current_.size());
            in_.readBytesInto(chunk, n);
            current_.insert(current_.end(), chunk, chunk + n);
            in_.setCheckpoint();
          }
          break;
        }
        case kCopy:
          in_.copyMsgTo(copy_);
          current_.assign(copy_.data(), copy_.data() + copy_.length());
          break;
        case kSkip: {
          int64_t start = in_.pos();
          if (skipStart_ < 0) skipStart_ = start;
          in_.skipMsg();
          current_.assign(static_cast<size_t>(in_.pos() - skipStart_), 0);
          break;
        }
      }
      in_.endMsg();
      messages_.push_back(current_);
      current_.clear();
      copy_.clear();
      skipStart_ = -1;
    }
    return true;
  }

  const std::vector<Bytes>& messages() const { return messages_; }

 private:
  rdr::FramedInStream& in_;
  const Mode mode_;
  const std::vector<size_t> lengths_;
  std::vector<Bytes> messages_;
  Bytes current_;
  rdr::MemOutStream copy_;
  int64_t skipStart_ = -1;
};

std::vector<Bytes> expectedFor(MessageReader::Mode mode, const std::vector<Bytes>& messages) {
  if (mode != MessageReader::kSkip) return messages;
  std::vector<Bytes> zeros;
  for (const Bytes& m : messages) zeros.push_back(Bytes(m.size(), 0));
  return zeros;
}

const char* modeName(MessageReader::Mode mode) {
  static const char* const kNames[] = {"bytes", "chunks", "copyMsgTo", "skipMsg"};
  return kNames[mode];
}

// Writes `messages` through a framed writer over a sink that takes a few
// bytes per offer, handing bytes on after each message as the bearer does.
Bytes writeMessages(const std::vector<Bytes>& messages, size_t maxFrame,
                    std::vector<size_t> takes) {
  support::PartialOutStream sink(std::move(takes));
  SmallFrameOutStream out(&sink, maxFrame);
  int64_t written = 0;
  for (const Bytes& m : messages) {
    out.startMsg();
    // Mixed writes: single bytes and blocks.
    size_t at = 0;
    while (at < m.size()) {
      if (at % 3 == 0) {
        out.writeU8(m[at++]);
      } else {
        size_t n = std::min<size_t>(m.size() - at, 1 + at % 11);
        out.writeBytes(m.data() + at, n);
        at += n;
      }
    }
    out.endMsg(true);
    size_t frames = std::max<size_t>(1, (m.size() + maxFrame - 1) / maxFrame);
    written += static_cast<int64_t>(m.size() + 2 * frames);
    EXPECT_EQ(written, out.length());
    sink.writeBuffered();
    EXPECT_EQ(written, out.length()) << "a partial send changed the length";
  }
  EXPECT_TRUE(sink.drain());
  return sink.taken();
}

TEST(FramedStreams, MessagesRoundTripThroughAPartialSinkAndReadBackAtEverySplit) {
  const size_t kMaxFrame = 5;
  std::vector<Bytes> messages;
  for (size_t size : {0, 1, 4, 5, 6, 10, 11, 0, 23, 2})
    messages.push_back(pattern(size, static_cast<uint32_t>(messages.size() * 977)));
  Bytes wire = writeMessages(messages, kMaxFrame, {3, 0, 1, 7});

  Wire parsed = parseWire(wire);
  EXPECT_EQ(messages, parsed.messages);
  for (const Frame& f : parsed.frames) EXPECT_LE(f.length, kMaxFrame);

  std::vector<size_t> lengths;
  for (const Bytes& m : messages) lengths.push_back(m.size());
  for (auto mode : {MessageReader::kBytes, MessageReader::kChunks, MessageReader::kCopy,
                    MessageReader::kSkip}) {
    SCOPED_TRACE(modeName(mode));
    auto run = [&](const support::Plan& plan) {
      ScriptedInStream source;
      rdr::InStreamV4 in(&source);
      MessageReader reader(in, mode, lengths);
      EXPECT_TRUE(support::feedInChunks(
          source, wire, plan, [&](rdr::InStream&) { return reader.step(messages.size()); }));
      EXPECT_EQ(source.avail(), 0u);
      return reader.messages();
    };
    EXPECT_EQ(expectedFor(mode, messages), run({wire.size()}));
    support::expectSameForEverySplit(support::everySplit(wire.size()), run);
  }
}

TEST(FramedStreams, FullSizeFramesRoundTripInRandomArrivals) {
  std::vector<Bytes> messages;
  for (size_t size : {32765, 32766, 32767, 65532, 65533, 70000, 0, 1})
    messages.push_back(pattern(size, static_cast<uint32_t>(size)));
  support::PartialOutStream sink({1000, 0, 33000, 5});
  rdr::OutStreamV4 out(&sink);
  for (const Bytes& m : messages) {
    out.startMsg();
    out.writeBytes(m.data(), m.size());
    out.endMsg(true);
    sink.writeBuffered();
  }
  ASSERT_TRUE(sink.drain());
  const Bytes& wire = sink.taken();
  Wire parsed = parseWire(wire);
  EXPECT_EQ(messages, parsed.messages);
  for (const Frame& f : parsed.frames) EXPECT_LE(f.length, 32766u);

  std::vector<size_t> lengths;
  for (const Bytes& m : messages) lengths.push_back(m.size());
  for (auto mode : {MessageReader::kChunks, MessageReader::kCopy}) {
    SCOPED_TRACE(modeName(mode));
    auto run = [&](const support::Plan& plan) {
      ScriptedInStream source;
      rdr::InStreamV4 in(&source);
      MessageReader reader(in, mode, lengths);
      EXPECT_TRUE(support::feedInChunks(
          source, wire, plan, [&](rdr::InStream&) { return reader.step(messages.size()); }));
      return reader.messages();
    };
    EXPECT_EQ(messages, run({wire.size()}));
    support::expectSameForEverySplit(support::randomSplits(wire.size(), 4, 7, 40000), run);
  }
}

// Takes what arrives in whole chunks, as the bearer's stream does: a chunk
// that does not fit in the room offered is taken once the bytes before the
// checkpoint are dropped, when that makes room, or else once the buffer has
// grown by what that room lacks (by half its size at least); a unit filling
// the whole buffer grows it by half. The eager one moves the kept bytes to
// the buffer's start at every refill: the reference for the bytes read and
// the sizes the buffer grows to.
class ChunkInStream : public rdr::BufferedInStream {
 public:
  ChunkInStream(size_t bufSize, bool eager) : BufferedInStream(bufSize), eager_(eager) {}
  void arrive(Bytes chunk) { chunks_.push_back(std::move(chunk)); }

 protected:
  bool overrun(size_t itemSize) override {
    if (eager_) moveKeptToStart();
    if (!BufferedInStream::overrun(itemSize)) return false;
    if (avail() > 0 || itemSize == 0) return true;
    growBuffer(bufSize() + bufSize() / 2);
    return BufferedInStream::overrun(itemSize);
  }

  size_t fillBuffer(uint8_t* dest, size_t maxLength) override {
    if (chunks_.empty()) return 0;
    const Bytes& chunk = chunks_.front();
    const size_t n = chunk.size();
    if (n > maxLength) {
      const size_t skip = static_cast<size_t>(dest - fillPoint());
      const size_t room = roomOnceMoved(dest);
      if (n <= room)
        moveKeptToStart();
      else
        growBuffer(bufSize() + std::max(n - room, bufSize() / 2));
      dest = fillPoint() + skip;
    }
    memcpy(dest, chunk.data(), n);
    chunks_.pop_front();
    return n;
  }

 private:
  const bool eager_;
  std::deque<Bytes> chunks_;
};

struct PiecesTrace {
  Bytes payload;              // every message's payload, in order
  std::vector<size_t> sizes;  // the buffer's size after each unit and each wait
  // The source's checkpoint and cursor positions after each unit.
  std::vector<std::pair<int64_t, int64_t>> sourcePositions;
};

// Reads `messages` from `wire`, one piece arriving whenever a read waits, in
// units cycling through `units` bytes, each unit committed. With `skipTail`
// the last unit of each message is left unread and skipped to the end; with
// `begin` each message is begun without a checkpoint of its own; with
// `leaveIfRead` a message read to its end is left by endMsgIfRead(); with
// `inWindow` (and `begin`) its header is read in place when it and the first
// unit lie in the source's window.
// The source is a ChunkInStream, or a lending stream that lends each piece
// in place.
void arriveIn(ChunkInStream& source, Bytes piece) {
  source.arrive(std::move(piece));
}
void arriveIn(support::LentBlocksInStream& source, const Bytes& piece) {
  source.arrive(piece.data(), piece.size());
}

template <typename Source>
PiecesTrace readInPiecesFrom(Source& source, const Bytes& wire, const std::vector<Bytes>& messages,
                             const std::vector<size_t>& units, size_t piece, bool skipTail,
                             bool begin, bool leaveIfRead, bool inWindow) {
  rdr::InStreamV4 in(&source);
  PiecesTrace t;
  Bytes scratch(*std::max_element(units.begin(), units.end()));
  size_t arrived = 0, message = 0, done = 0, unit = 0;
  while (message < messages.size()) {
    try {
      if (begin && inWindow && !messages[message].empty() &&
          in.beginMsgInWindow(std::min(units[0], messages[message].size())))
        EXPECT_TRUE(in.inMsg());
      else if (begin)
        in.beginMsg();
      else
        in.startMsg();
      while (done < messages[message].size()) {
        const size_t n = std::min(units[unit % units.size()], messages[message].size() - done);
        if (skipTail && done + n == messages[message].size()) break;
        const uint8_t* p = in.readBytes(scratch.data(), n);
        t.payload.insert(t.payload.end(), p, p + n);
        in.setCheckpoint();
        done += n;
        ++unit;
        t.sizes.push_back(source.bufSize());
        t.sourcePositions.emplace_back(source.checkpointPos(), source.pos());
      }
      if (skipTail)
        in.skipToEndMsg();
      else if (!leaveIfRead)
        in.endMsg();
      else
        EXPECT_TRUE(in.endMsgIfRead());
      EXPECT_EQ(source.pos(), source.checkpointPos());
      ++message;
      done = unit = 0;
    } catch (rdr::BlockException&) {
      t.sizes.push_back(source.bufSize());
      if (arrived == wire.size()) {
        ADD_FAILURE() << "waits with the whole wire arrived";
        break;
      }
      const size_t n = piece ? std::min(piece, wire.size() - arrived) : wire.size();
      arriveIn(source, Bytes(wire.begin() + static_cast<std::ptrdiff_t>(arrived),
                             wire.begin() + static_cast<std::ptrdiff_t>(arrived + n)));
      arrived += n;
    }
  }
  return t;
}

PiecesTrace readInPieces(const Bytes& wire, const std::vector<Bytes>& messages,
                         const std::vector<size_t>& units, size_t piece, bool eager,
                         bool skipTail = false, bool begin = false, bool leaveIfRead = false,
                         bool inWindow = false) {
  ChunkInStream source(4096, eager);
  return readInPiecesFrom(source, wire, messages, units, piece, skipTail, begin, leaveIfRead,
                          inWindow);
}

// The same through a lending stream with a small carry: each piece one
// block, read in place.
PiecesTrace readLentInPieces(const Bytes& wire, const std::vector<Bytes>& messages,
                             const std::vector<size_t>& units, size_t piece,
                             bool skipTail = false, bool begin = false, bool leaveIfRead = false,
                             bool inWindow = false) {
  support::LentBlocksInStream source(64);
  return readInPiecesFrom(source, wire, messages, units, piece, skipTail, begin, leaveIfRead,
                          inWindow);
}

TEST(InStreamV4, PiecesReadAsTheEagerStreamReadsThemWithTheSameBufferSizes) {
  struct Shape {
    const char* name;
    std::vector<size_t> lengths;
    size_t maxFrame;
    std::vector<size_t> units;
    bool grows;  // the buffer must outgrow its 4096 bytes
  } shapes[] = {
      {"small rectangles", std::vector<size_t>(12, 12 + 1024), 32767, {12, 1024}, false},
      {"frames straddling pieces", {2500, 2500, 2500, 2500}, 700, {100}, false},
      {"units larger than the buffer", {9000, 300, 9000, 50}, 4000, {9000}, true},
  };
  for (const Shape& shape : shapes) {
    std::vector<Bytes> messages;
    for (size_t length : shape.lengths)
      messages.push_back(pattern(length, static_cast<uint32_t>(messages.size() * 131)));
    const Bytes wire = writeMessages(messages, shape.maxFrame, {});
    Bytes payload;
    for (const Bytes& m : messages) payload.insert(payload.end(), m.begin(), m.end());
    for (size_t piece : {1, 3, 1460, 4096, 0}) {
      SCOPED_TRACE(std::string(shape.name) + ", pieces of " +
                   (piece ? std::to_string(piece) : std::string("the whole wire")));
      const PiecesTrace eager = readInPieces(wire, messages, shape.units, piece, true);
      const PiecesTrace lazy = readInPieces(wire, messages, shape.units, piece, false);
      EXPECT_EQ(payload, eager.payload);
      EXPECT_EQ(payload, lazy.payload);
      EXPECT_EQ(eager.sizes, lazy.sizes);
      // A committed unit leaves the source's checkpoint at its cursor, at the
      // same position whenever its bytes were moved.
      EXPECT_EQ(eager.sourcePositions, lazy.sourcePositions);
      for (const auto& at : lazy.sourcePositions) EXPECT_EQ(at.first, at.second);
      if (shape.grows) {
        EXPECT_GT(lazy.sizes.back(), 4096u);
      }
      // Messages whose last unit is skipped rather than read leave the same
      // payload less those units.
      Bytes read;
      for (const Bytes& m : messages) {
        size_t done = 0, unit = 0;
        for (;;) {
          const size_t n = std::min(shape.units[unit++ % shape.units.size()], m.size() - done);
          if (done + n == m.size()) break;
          read.insert(read.end(), m.begin() + static_cast<std::ptrdiff_t>(done),
                      m.begin() + static_cast<std::ptrdiff_t>(done + n));
          done += n;
        }
      }
      EXPECT_EQ(read, readInPieces(wire, messages, shape.units, piece, false, true).payload);
      // Left once read to its end, without a look for a further header, a
      // message commits where endMsg() commits it.
      const PiecesTrace left =
          readInPieces(wire, messages, shape.units, piece, false, false, false, true);
      EXPECT_EQ(payload, left.payload);
      EXPECT_EQ(lazy.sizes, left.sizes);
      EXPECT_EQ(lazy.sourcePositions, left.sourcePositions);
      // Begun without a checkpoint, a message whose first unit runs short is
      // begun again from its header.
      EXPECT_EQ(payload, readInPieces(wire, messages, shape.units, piece, false, false, true).payload);
      EXPECT_EQ(read, readInPieces(wire, messages, shape.units, piece, true, true, true).payload);
      // Its header read in place when the first unit lies in the window too,
      // it reads and commits as one begun through the source.
      const PiecesTrace inWindow =
          readInPieces(wire, messages, shape.units, piece, false, false, true, true, true);
      EXPECT_EQ(payload, inWindow.payload);
      EXPECT_EQ(lazy.sourcePositions, inWindow.sourcePositions);
      EXPECT_EQ(read, readInPieces(wire, messages, shape.units, piece, false, true, true, false, true)
                          .payload);
      // Lent in place, each piece a block, every way of reading a message
      // gives the same, each unit committed where it ends.
      const PiecesTrace lent = readLentInPieces(wire, messages, shape.units, piece);
      EXPECT_EQ(payload, lent.payload);
      EXPECT_EQ(lazy.sourcePositions, lent.sourcePositions);
      EXPECT_EQ(read, readLentInPieces(wire, messages, shape.units, piece, true).payload);
      EXPECT_EQ(payload, readLentInPieces(wire, messages, shape.units, piece, false, false, true)
                             .payload);
      EXPECT_EQ(payload, readLentInPieces(wire, messages, shape.units, piece, false, true).payload);
      EXPECT_EQ(read, readLentInPieces(wire, messages, shape.units, piece, true, true).payload);
      EXPECT_EQ(lazy.sourcePositions,
                readLentInPieces(wire, messages, shape.units, piece, false, true, true, true)
                    .sourcePositions);
    }
  }
}

TEST(InStreamV4, ReadsTheFrameFormat) {
  struct Case {
    const char* name;
    Bytes wire;
    std::vector<Bytes> messages;
  } cases[] = {
      {"one final frame", {0x80, 0x05, 'a', 'b', 'c', 'd', 'e'}, {text("abcde")}},
      {"two frames", {0x00, 0x03, 'a', 'b', 'c', 0x80, 0x02, 'd', 'e'}, {text("abcde")}},
      {"empty frames skipped",
       {0x00, 0x00, 0x00, 0x02, 'a', 'b', 0x00, 0x00, 0x80, 0x01, 'c'},
       {text("abc")}},
      {"empty final frame", {0x00, 0x02, 'a', 'b', 0x80, 0x00}, {text("ab")}},
      {"empty message", {0x80, 0x00, 0x80, 0x01, 'x'}, {text(""), text("x")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&](const support::Plan& plan) {
      ScriptedInStream source;
      rdr::InStreamV4 in(&source);
      MessageReader reader(in, MessageReader::kBytes);
      EXPECT_TRUE(support::feedInChunks(
          source, c.wire, plan, [&](rdr::InStream&) { return reader.step(c.messages.size()); }));
      return reader.messages();
    };
    EXPECT_EQ(c.messages, run({c.wire.size()}));
    support::expectSameForEverySplit(support::everySplit(c.wire.size()), run);
  }
}

TEST(InStreamV4, OneReadCrossesAFrameBoundaryAndEndsTheMessage) {
  Bytes wire{0x00, 0x03, 'a', 'b', 'c', 0x80, 0x02, 'd', 'e'};
  rdr::MemInStream source(wire.data(), wire.size());
  rdr::InStreamV4 in(&source);
  in.startMsg();
  uint8_t buf[5];
  const uint8_t* p = in.readBytes(buf, 5);
  EXPECT_EQ(text("abcde"), Bytes(p, p + 5));
  EXPECT_EQ(5, in.pos());
  EXPECT_TRUE(in.atEndOfMsg());
  in.endMsg();
  EXPECT_FALSE(in.inMsg());
  EXPECT_EQ(5, in.pos());
}

// A message is left without a look for a further header only when its last
// frame has been read to its end; otherwise nothing moves and skipping to the
// end still leaves it where the next message begins.
TEST(InStreamV4, EndsAMessageReadToItsEndWithoutReadingOn) {
  struct Case {
    const char* name;
    Bytes wire;  // the message, then a one-byte message 'x'
    size_t readFirst;
    bool left;
  } cases[] = {
      {"final frame read to its end", {0x80, 0x02, 'a', 'b', 0x80, 0x01, 'x'}, 2, true},
      {"empty message", {0x80, 0x00, 0x80, 0x01, 'x'}, 0, true},
      {"bytes left in the final frame", {0x80, 0x02, 'a', 'b', 0x80, 0x01, 'x'}, 1, false},
      {"a frame follows", {0x00, 0x02, 'a', 'b', 0x80, 0x01, 'c', 0x80, 0x01, 'x'}, 2, false},
      {"empty final frame follows", {0x00, 0x02, 'a', 'b', 0x80, 0x00, 0x80, 0x01, 'x'}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rdr::MemInStream source(c.wire.data(), c.wire.size());
    rdr::InStreamV4 in(&source);
    in.startMsg();
    in.skip(c.readFirst);
    const int64_t before = source.pos();
    EXPECT_EQ(c.left, in.endMsgIfRead());
    EXPECT_EQ(!c.left, in.inMsg());
    if (c.left) {
      EXPECT_EQ(source.pos(), source.checkpointPos());
    } else {
      EXPECT_EQ(before, source.pos());
      in.skipToEndMsg();
    }
    in.startMsg();
    EXPECT_EQ('x', in.readU8());
    EXPECT_TRUE(in.endMsgIfRead());
  }
}

// The rest of a message is offered in place only when it is the tail of
// the last frame and every byte of it has arrived.
TEST(InStreamV4, RestOfMessageInWindowOnlyWhenTheLastFrameIsWhole) {
  struct Case {
    const char* name;
    Bytes wire;
    size_t arrived;  // bytes of the wire the source holds
    size_t readFirst;
    const char* rest;  // null: not offered
  } cases[] = {
      {"one whole final frame", {0x80, 0x03, 'a', 'b', 'c'}, 5, 0, "abc"},
      {"after a read", {0x80, 0x03, 'a', 'b', 'c'}, 5, 1, "bc"},
      {"everything read", {0x80, 0x03, 'a', 'b', 'c'}, 5, 3, ""},
      {"final frame cut short", {0x80, 0x03, 'a', 'b', 'c'}, 4, 0, nullptr},
      {"a frame follows", {0x00, 0x02, 'a', 'b', 0x80, 0x01, 'c'}, 7, 0, nullptr},
      {"next header not read yet", {0x00, 0x02, 'a', 'b', 0x80, 0x01, 'c'}, 7, 2, nullptr},
      {"in the last of two frames", {0x00, 0x02, 'a', 'b', 0x80, 0x02, 'c', 'd'}, 8, 3, "d"},
      {"the next message is there too", {0x80, 0x01, 'a', 0x80, 0x01, 'b'}, 6, 0, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedInStream source;
    source.arrive(Bytes(c.wire.begin(), c.wire.begin() + c.arrived));
    rdr::InStreamV4 in(&source);
    in.startMsg();
    uint8_t skipped[4];
    if (c.readFirst) in.readBytes(skipped, c.readFirst);
    const uint8_t* data = nullptr;
    size_t length = 99;
    const bool offered = in.restOfMsgInWindow(&data, &length);
    ASSERT_EQ(offered, c.rest != nullptr);
    if (!offered) continue;
    EXPECT_EQ(text(c.rest), Bytes(data, data + length));
    in.skipMsg();
    in.endMsg();
    EXPECT_EQ(int64_t(c.readFirst + length), in.pos());
    EXPECT_EQ(text(c.rest), Bytes(data, data + length)) << "moved by consuming the message";
  }
}

TEST(InStreamV4, MisreadMessagesGiveClearErrors) {
  Bytes five{0x80, 0x05, 1, 2, 3, 4, 5};
  {
    SCOPED_TRACE("endMsg with data left, then skipMsg");
    rdr::MemInStream source(five.data(), five.size());
    rdr::InStreamV4 in(&source);
    in.startMsg();
    in.skip(4);
    try {
      in.endMsg();
      ADD_FAILURE() << "no exception";
    } catch (rdr::FrameException& e) {
      EXPECT_STREQ("FramedInStream::endMsg: data left in msg", e.what());
    }
    in.skipMsg();
    in.endMsg();
    EXPECT_EQ(5, in.pos());
  }
  {
    SCOPED_TRACE("reading past the end of the message");
    Bytes wire = five;
    wire.insert(wire.end(), {0x80, 0x01, 9});  // the next message must not be read
    rdr::MemInStream source(wire.data(), wire.size());
    rdr::InStreamV4 in(&source);
    in.startMsg();
    uint8_t buf[6];
    EXPECT_THROW(in.readBytesInto(buf, 6), rdr::EndOfMsg);
    EXPECT_THROW(in.readU32(), rdr::EndOfMsg) << "after the first 4 bytes";
  }
}

// Framing that does not hold together ends in an exception naming what went
// wrong, never in bytes of another message or a read past the data.
TEST(InStreamV4, CorruptFramingIsAClearError) {
  struct Case {
    const char* name;
    Bytes wire;
    size_t read;        // bytes the reader expects in the message
    const char* error;  // the exception's text
  } cases[] = {
      {"header cut off", {0x80}, 1, "End of stream"},
      {"second header cut off", {0x00, 0x01, 'a', 0x80}, 2, "End of stream"},
      {"payload shorter than its header", {0x80, 0x09, 'a', 'b'}, 3, "End of stream"},
      {"message shorter than its content", {0x00, 0x01, 'a', 0x80, 0x01, 'b'}, 3, "End of message"},
      {"only empty frames", {0x00, 0x00, 0x00, 0x00}, 1, "End of stream"},
      {"length beyond the data", {0xFF, 0xFF, 'a'}, 2, "End of stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rdr::MemInStream source(c.wire.data(), c.wire.size());
    rdr::InStreamV4 in(&source);
    try {
      in.startMsg();
      std::vector<uint8_t> buf(c.read);
      in.readBytesInto(buf.data(), buf.size());
      ADD_FAILURE() << "no exception";
    } catch (plat::Exception& e) {
      EXPECT_STREQ(c.error, e.what());
    }
    EXPECT_LE(source.pos(), static_cast<int64_t>(c.wire.size()));
  }
}

TEST(InStreamV4, HalfAHeaderWaitsAndResumesFromTheCheckpoint) {
  ScriptedInStream source;
  rdr::InStreamV4 in(&source);
  source.arrive({0x00, 0x03, 'a', 'b', 'c', 0x80});
  in.startMsg();
  EXPECT_EQ('a', in.readU8());
  EXPECT_EQ('b', in.readU8());
  in.setCheckpoint();
  EXPECT_EQ('c', in.readU8());
  EXPECT_FALSE(in.check(false, 1));
  EXPECT_EQ(2, in.pos()) << "back at the checkpoint";
  EXPECT_THROW(in.readU16(), rdr::BlockException);
  EXPECT_EQ(2, in.pos());
  EXPECT_EQ('c', in.readU8());
  in.setCheckpoint();
  EXPECT_THROW(in.atEndOfMsg(), rdr::BlockException);
  EXPECT_EQ(3, in.pos());
  source.arrive({0x02, 'd', 'e'});
  EXPECT_FALSE(in.atEndOfMsg());
  EXPECT_EQ(('d' << 8) | 'e', in.readU16());
  EXPECT_TRUE(in.atEndOfMsg());
  in.endMsg();
  EXPECT_EQ(5, in.pos());
}

// A message is begun with its header read in place only between messages,
// with nothing taken since the checkpoint, and with the header and the bytes
// asked for all in the window and in the first frame; otherwise nothing
// moves. Begun so, it has no checkpoint of its own: a read that runs short
// leaves it, back before the header.
TEST(InStreamV4, BeginsAMessageInTheWindowOnlyWhenItsStartIsThere) {
  struct Case {
    const char* name;
    Bytes arrived;  // after a one-byte message read and left
    size_t asked;
    enum { kBetween, kInMsg, kNeverCommitted } state;
    bool begun;
    size_t shortRead;  // a skip, once begun, that runs past what arrived
  } cases[] = {
      {"header and the bytes asked", {0x80, 0x04, 'a', 'b', 'c'}, 3, Case::kBetween, true, 4},
      {"fewer bytes asked", {0x80, 0x04, 'a', 'b', 'c'}, 1, Case::kBetween, true, 4},
      {"a first frame not final", {0x00, 0x02, 'a', 'b', 0x80, 0x01}, 2, Case::kBetween, true, 3},
      {"bytes asked not all arrived", {0x80, 0x04, 'a', 'b'}, 3, Case::kBetween, false, 0},
      {"half a header", {0x80}, 1, Case::kBetween, false, 0},
      {"nothing arrived", {}, 1, Case::kBetween, false, 0},
      {"bytes asked past the first frame", {0x00, 0x01, 'a', 0x80, 0x01, 'b'}, 2, Case::kBetween,
       false, 0},
      {"an empty first frame", {0x00, 0x00, 0x80, 0x01, 'a'}, 1, Case::kBetween, false, 0},
      {"inside a message", {0x80, 0x03, 'a', 'b', 'c'}, 1, Case::kInMsg, false, 0},
      {"a stream never committed", {0x80, 0x03, 'a', 'b', 'c'}, 1, Case::kNeverCommitted, false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedInStream source;
    rdr::InStreamV4 in(&source);
    if (c.state != Case::kNeverCommitted) {
      source.arrive({0x80, 0x01, 'x'});
      in.beginMsg();
      EXPECT_EQ('x', in.readU8());
      EXPECT_TRUE(in.endMsgIfRead());
    }
    source.arrive(c.arrived);
    // In the source's window, as the reader's look for a next message leaves it.
    if (!c.arrived.empty()) {
      ASSERT_TRUE(source.check(false, c.arrived.size()));
    }
    if (c.state == Case::kInMsg) {
      in.startMsg();
      EXPECT_EQ('a', in.readU8());
    }
    const int64_t at = source.pos();
    const int64_t payloadAt = in.pos();
    ASSERT_EQ(c.begun, in.beginMsgInWindow(c.asked));
    if (!c.begun) {
      EXPECT_EQ(at, source.pos());
      EXPECT_EQ(c.state == Case::kInMsg, in.inMsg());
      continue;
    }
    EXPECT_TRUE(in.inMsg());
    EXPECT_EQ(at + 2, source.pos());
    EXPECT_EQ(at, source.checkpointPos());
    EXPECT_EQ(std::min<size_t>(c.arrived.size() - 2, c.arrived[1]), in.avail());
    EXPECT_EQ(0, memcmp(in.cursor(), c.arrived.data() + 2, in.avail()));
    EXPECT_THROW(in.skip(c.shortRead), rdr::BlockException);
    EXPECT_FALSE(in.inMsg()) << "left, back before the header";
    EXPECT_EQ(at, source.pos());
    EXPECT_EQ(payloadAt, in.pos());
  }
}

TEST(InStreamV4, FollowsANewSourceBetweenMessages) {
  Bytes first{0x80, 0x01, 'a'};
  Bytes second{0x80, 0x02, 'b', 'c'};
  rdr::MemInStream a(first.data(), first.size());
  rdr::MemInStream b(second.data(), second.size());
  rdr::InStreamV4 in(nullptr);
  in.setUnderlying(&a);
  in.startMsg();
  EXPECT_EQ('a', in.readU8());
  in.endMsg();
  in.setUnderlying(&b);
  in.startMsg();
  EXPECT_EQ(('b' << 8) | 'c', in.readU16());
  in.endMsg();
  EXPECT_EQ(3, in.pos());
}

TEST(FramedInStreamDeathTest, OutOfOrderUseIsAFatalCheck) {
  Bytes wire{0x80, 0x01, 'a'};
  rdr::MemInStream source(wire.data(), wire.size());
  rdr::InStreamV4 in(&source);
  EXPECT_DEATH(in.atEndOfMsg(), "Assertion 'inMsg_' failed");
  EXPECT_DEATH(in.readU8(), "Assertion 'inMsg_' failed");
  rdr::InStreamV4 unattached(nullptr);
  EXPECT_DEATH(unattached.startMsg(), "Assertion 'underlying' failed");
  in.startMsg();
  EXPECT_DEATH(in.setUnderlying(&source), "Assertion '!inMsg_' failed");
}

// A source that serves the same full-size, never-final frame for ever, from
// one block of memory, so a framed stream can be pushed past 2^31 bytes. It
// keeps nothing for a rewind.
class EndlessFrames : public rdr::InStream {
 public:
  EndlessFrames() : frame_(2 + 0x7FFF, 0xAB) {
    frame_[0] = 0x7F;
    frame_[1] = 0xFF;
    cursor_ = end_ = checkpoint_ = frame_.data() + frame_.size();
    rewindable_ = false;
  }
  int64_t pos() const override { return served_ - (end_ - cursor_); }

 protected:
  bool overrun(size_t) override {
    if (cursor_ != end_) return true;
    cursor_ = checkpoint_ = frame_.data();
    end_ = cursor_ + frame_.size();
    served_ += static_cast<int64_t>(frame_.size());
    return true;
  }

 private:
  Bytes frame_;
  int64_t served_ = 0;
};

TEST(InStreamV4, PositionsRunPast2To31Bytes) {
  EndlessFrames source;
  rdr::InStreamV4 in(&source);
  in.startMsg();
  const int64_t target = (int64_t(1) << 31) + 12345;
  while (in.pos() < target) {
    int64_t left = target - in.pos();
    in.skip(static_cast<size_t>(std::min<int64_t>(left, 1 << 20)));
    in.setCheckpoint();
  }
  EXPECT_EQ(target, in.pos());
  EXPECT_EQ(target, in.checkpointPos());
  EXPECT_EQ(0xAB, in.readU8());
  EXPECT_FALSE(in.atEndOfMsg());
}

}  // namespace
