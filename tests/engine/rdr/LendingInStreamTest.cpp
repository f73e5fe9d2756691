// The lending stream reads its source's blocks in place. Whatever the block
// boundaries (straddling fields, messages, 4.x frames, a decoder's chunks),
// every reader must see exactly what it sees through a copying stream fed
// the same arrivals, and a lent block must never be touched once given back
// (its memory is freed then; AddressSanitizer watches).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rdr/InStreamV4.h"
#include "support/rdr/LentBlocksInStream.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rdr/Splits.h"

namespace {

using support::Bytes;
using support::Plan;

void putBE(Bytes& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes noise(size_t n, uint32_t seed) {
  Bytes out(n);
  for (uint8_t& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

// Messages of a toy protocol: type (U8), length (U16), that many bytes, a
// U32 trailer. Lengths vary, and a run of short ones shifts the fields
// across block ends, so that fields straddle every kind of boundary.
std::vector<Bytes> messages() {
  std::vector<Bytes> out;
  std::vector<size_t> lengths = {0, 1, 2, 3, 5, 17, 300, 1459, 1460, 1461, 4095, 4097, 9000, 7, 0};
  for (size_t i = 0; i < 400; ++i) lengths.push_back(i * 7 % 23);
  uint32_t seed = 1;
  for (size_t length : lengths) {
    Bytes m;
    m.push_back(static_cast<uint8_t>(length & 0xff));
    putBE(m, static_cast<uint32_t>(length), 2);
    const Bytes body = noise(length, seed++);
    m.insert(m.end(), body.begin(), body.end());
    putBE(m, 0xA5000000u | static_cast<uint32_t>(length), 4);
    out.push_back(m);
  }
  return out;
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The 4.x dialect: each message's bytes in frames of at most `frameSize`.
Bytes framed(const std::vector<Bytes>& payloads, size_t frameSize) {
  Bytes out;
  for (const Bytes& payload : payloads) {
    size_t at = 0;
    do {
      const size_t n = std::min(frameSize, payload.size() - at);
      const bool last = at + n == payload.size();
      putBE(out, static_cast<uint32_t>(n | (last ? rdr::InStreamV4::kEndOfMsgBit : 0)), 2);
      out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                 payload.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    } while (at < payload.size());
  }
  return out;
}

// One toy message, read with the stream's waiting reads.
std::string readMessage(rdr::InStream& in) {
  const unsigned type = in.readU8();
  const uint16_t length = in.readU16();
  std::string body(length, '\0');
  in.readBytesInto(&body[0], length);
  const uint32_t trailer = in.readU32();
  return std::to_string(type) + ":" + body + ":" + std::to_string(trailer);
}

// Parses toy messages, one per checkpoint, into a log; state kept across
// attempts lives here.
struct MessageParser {
  size_t count;
  std::vector<std::string> log;
  bool step(rdr::InStream& in) {
    while (log.size() < count) {
      std::string message = readMessage(in);
      in.setCheckpoint();
      log.push_back(message);
    }
    return true;
  }
};

// Reads like the Raw decoder: asks for a chunk of `chunk` bytes without
// waiting and takes whatever the window holds once it has it (or the window
// ends short of it), checkpointing after each piece.
struct ChunkReader {
  size_t total;
  size_t chunk;
  Bytes got;
  bool step(rdr::InStream& in) {
    while (got.size() < total) {
      const size_t want = std::min(chunk, total - got.size());
      if (in.avail() < want && !in.check(false, want)) return false;
      const size_t n = std::min(in.avail(), total - got.size());
      got.insert(got.end(), in.cursor(), in.cursor() + n);
      in.advanceTo(in.cursor() + n);
      in.setCheckpoint();
    }
    return true;
  }
};

// The arrivals of the table: blocks of 1, 3, 1460 and 4096 bytes, each
// read as it comes or several at a time, and the whole input at once.
struct Arrivals {
  std::string name;
  Plan plan;         // what arrives before each attempt to read
  size_t block = 0;  // the lent blocks those arrivals come in (0: one)
};

std::vector<Arrivals> blockPlans(size_t length) {
  auto pieces = [length](size_t n) { return Plan((length + n - 1) / n, n); };
  std::vector<Arrivals> plans;
  for (size_t block : {size_t(1), size_t(3), size_t(1460), size_t(4096)}) {
    plans.push_back({"blocks of " + std::to_string(block), pieces(block), 0});
    plans.push_back({"blocks of " + std::to_string(block) + ", 5000 bytes at a time",
                     pieces(5000), block});
  }
  plans.push_back({"whole", Plan{length}, 0});
  return plans;
}

// Runs `reader` (fresh for each run) over `input` delivered by `plan`,
// through a lending stream and a copying one, and expects the same outcome.
template <typename Reader>
void expectSameAsCopied(const Bytes& input, const Arrivals& arrivals,
                        const std::function<Reader()>& make,
                        const std::function<bool(Reader&, rdr::InStream&)>& step) {
  Reader copiedReader = make();
  support::ScriptedInStream copied;
  const bool copiedDone = support::feedInChunks(
      copied, input, arrivals.plan, [&](rdr::InStream& in) { return step(copiedReader, in); });
  ASSERT_TRUE(copiedDone);

  // A small carry that must grow, and one of the usual size.
  for (size_t carry : {size_t(64), size_t(0)}) {
    SCOPED_TRACE("carry of " + std::to_string(carry));
    Reader lentReader = make();
    support::LentBlocksInStream lent(carry);
    lent.splitArrivals(arrivals.block);
    const bool lentDone = support::feedInChunks(
        lent, input, arrivals.plan, [&](rdr::InStream& in) { return step(lentReader, in); });
    EXPECT_TRUE(lentDone);
    EXPECT_EQ(copiedReader.log(), lentReader.log());
    EXPECT_EQ(static_cast<int64_t>(input.size()), lent.pos());
    EXPECT_EQ(0u, lent.waiting());
  }
}

struct ParseRun {
  MessageParser parser;
  std::vector<std::string> log() const { return parser.log; }
};
struct ChunkRun {
  ChunkReader reader;
  Bytes log() const { return reader.got; }
};
// The 4.x reader's way: one toy message per framed message, the framed
// stream over whichever source the run feeds.
struct FramedRun {
  size_t count;
  std::unique_ptr<rdr::InStreamV4> in;
  std::vector<std::string> messages;
  std::vector<std::string> log() const { return messages; }
  bool step(rdr::InStream& source) {
    if (!in) in.reset(new rdr::InStreamV4(&source));
    while (messages.size() < count) {
      in->startMsg();
      in->setCheckpoint();
      std::string message = readMessage(*in);
      in->endMsg();
      messages.push_back(message);
    }
    return true;
  }
};

TEST(LendingInStream, EveryReaderSeesWhatACopyingStreamShowsWhateverTheBlocks) {
  const std::vector<Bytes> msgs = messages();
  const Bytes plain = concat(msgs);
  const Bytes frames = framed(msgs, 1000);
  const Bytes pixels = noise(3 * 15360 + 777, 9);
  for (const auto& named : blockPlans(plain.size())) {
    SCOPED_TRACE("messages, " + named.name);
    expectSameAsCopied<ParseRun>(
        plain, named, [&] { return ParseRun{{msgs.size(), {}}}; },
        [](ParseRun& r, rdr::InStream& in) { return r.parser.step(in); });
  }
  for (const auto& named : blockPlans(frames.size())) {
    SCOPED_TRACE("4.x frames, " + named.name);
    expectSameAsCopied<FramedRun>(
        frames, named, [&] { return FramedRun{msgs.size(), nullptr, {}}; },
        [](FramedRun& r, rdr::InStream& in) { return r.step(in); });
  }
  for (const auto& named : blockPlans(pixels.size())) {
    SCOPED_TRACE("chunks, " + named.name);
    expectSameAsCopied<ChunkRun>(
        pixels, named, [&] { return ChunkRun{{pixels.size(), 15360, {}}}; },
        [](ChunkRun& r, rdr::InStream& in) { return r.reader.step(in); });
  }
}

TEST(LendingInStream, EverySplitOfShortMessagesReadsTheSame) {
  std::vector<Bytes> msgs;
  for (size_t length : {size_t(0), size_t(3), size_t(70), size_t(1)}) {
    Bytes m{static_cast<uint8_t>(length)};
    putBE(m, static_cast<uint32_t>(length), 2);
    const Bytes body = noise(length, static_cast<uint32_t>(length));
    m.insert(m.end(), body.begin(), body.end());
    putBE(m, 7, 4);
    msgs.push_back(m);
  }
  const Bytes input = concat(msgs);
  for (const Plan& plan : support::everySplit(input.size())) {
    SCOPED_TRACE("arrivals " + support::describe(plan));
    expectSameAsCopied<ParseRun>(
        input, Arrivals{"", plan, 0}, [&] { return ParseRun{{msgs.size(), {}}}; },
        [](ParseRun& r, rdr::InStream& in) { return r.parser.step(in); });
  }
}

TEST(LendingInStream, ReadsBlocksInPlaceAndCopiesAStraddlingItemOnce) {
  const Bytes input = noise(10000, 3);
  support::LentBlocksInStream in(64);
  in.arrive(input.data(), 6000);
  in.arrive(input.data() + 6000, 4000);

  // A read inside the first block points into it.
  uint8_t gathered[100];
  const uint8_t* p = in.readBytes(gathered, 100);
  ASSERT_NE(nullptr, in.lentBlock());
  EXPECT_EQ(in.lentBlock(), p);
  EXPECT_TRUE(in.readsInPlace());
  in.setCheckpoint();

  // An item of 16 bytes straddling the two blocks: a check finds all of it
  // there, and the window still ends at the first block's end.
  in.skip(6000 - 100 - 10);
  in.setCheckpoint();
  ASSERT_TRUE(in.check(false, 16));
  EXPECT_EQ(10u, in.avail());
  EXPECT_TRUE(in.readsInPlace());
  EXPECT_EQ(2, in.taken());
  EXPECT_EQ(2, in.lentCount());
  // Read, it is copied from each block straight into the reader's buffer.
  uint8_t item[16];
  EXPECT_EQ(item, in.readBytes(item, 16));
  EXPECT_TRUE(std::equal(item, item + 16, input.data() + 5990));
  EXPECT_TRUE(in.readsInPlace());
  EXPECT_EQ(in.lentBlock() + 6, in.cursor());
  // A rewind goes back into the first block, still lent.
  in.rewind();
  EXPECT_EQ(5990, in.pos());
  EXPECT_EQ(10u, in.avail());
  EXPECT_TRUE(std::equal(in.cursor(), in.end(), input.data() + 5990));
  in.readBytesInto(item, 16);
  EXPECT_TRUE(std::equal(item, item + 16, input.data() + 5990));
  // A checkpoint past it gives the first block back.
  in.setCheckpoint();
  EXPECT_EQ(1, in.lentCount());
  EXPECT_EQ(6006, in.pos());

  // The rest is read in place; the carry was never used.
  const uint8_t* q = in.readBytes(gathered, 100);
  EXPECT_EQ(in.lentBlock() + 6, q);
  EXPECT_TRUE(std::equal(q, q + 100, input.data() + 6006));
  EXPECT_EQ(in.lentBlock() + in.lentLength(), in.end());
  EXPECT_EQ(64u, in.bufSize());
}

TEST(LendingInStream, AStraddlingItemIsReadFromTheBlocksOnceAllOfItHasArrived) {
  // An item of 16 bytes begins 10 bytes before the end of a 1000-byte
  // block. Whatever follows, it is read from the blocks in place once all
  // of it is there; only when it spans more than two blocks are the older
  // block's bytes copied into the carry. Until then the reader waits with
  // the first block still lent and nothing copied.
  struct Case {
    const char* name;
    std::vector<size_t> blocks;  // after the first; the last is always 3000
    int taken;                   // blocks taken once the item is read
    size_t carried;              // the carry's size afterwards
  } cases[] = {
      {"a TCP segment", {1460}, 2, 64},
      {"a long block", {65536}, 2, 64},
      {"the item's exact rest", {6}, 2, 64},
      {"blocks of 3", {3, 3, 3, 3}, 3, 64},
      {"blocks of 1", {1, 1, 1, 1, 1, 1, 1}, 7, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> lengths = {1000};
    lengths.insert(lengths.end(), c.blocks.begin(), c.blocks.end());
    lengths.push_back(3000);
    size_t total = 0;
    for (size_t length : lengths) total += length;
    const Bytes input = noise(total, 6);
    support::LentBlocksInStream in(64);
    in.arrive(input.data(), 1000);
    in.skip(990);
    in.setCheckpoint();

    // The second block is not there yet: nothing is copied, nothing lost.
    uint8_t item[16];
    EXPECT_FALSE(in.check(false, 16));
    EXPECT_THROW(in.readBytes(item, 16), rdr::BlockException);
    EXPECT_EQ(990, in.pos());
    EXPECT_EQ(1, in.lentCount());
    EXPECT_TRUE(in.readsInPlace());
    EXPECT_EQ(64u, in.bufSize());

    size_t at = 1000;
    for (size_t i = 1; i < lengths.size(); ++i) {
      in.arrive(input.data() + at, lengths[i]);
      at += lengths[i];
    }
    const uint8_t* p = in.readBytes(item, 16);
    EXPECT_TRUE(std::equal(p, p + 16, input.data() + 990));
    EXPECT_EQ(c.taken, in.taken());
    EXPECT_GE(c.carried, in.bufSize());
    in.setCheckpoint();
    EXPECT_EQ(1, in.lentCount());
    EXPECT_TRUE(in.readsInPlace());
    Bytes rest(input.size() - 1006);
    in.readBytesInto(rest.data(), rest.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), input.begin() + 1006));
    EXPECT_EQ(static_cast<int64_t>(input.size()), in.pos());
  }
}

TEST(LendingInStream, AStraddlingReadAtEveryOffsetOfABlockReadsAndRewindsInPlace) {
  // Items of 2, 4, 16 and 1024 bytes begin at every offset of a block's
  // last item-less-one bytes, over blocks of 1460 and one that holds the
  // item's rest exactly. With the next block taken by the read itself, each
  // item is copied from both blocks, a rewind goes back into the first, and
  // a checkpoint past the item gives the first back, leaving the rest read
  // in place.
  const Bytes input = noise(2 * 1460, 12);
  for (size_t length : {size_t(2), size_t(4), size_t(16), size_t(1024)}) {
    for (size_t left = 1; left < length; ++left) {
      for (bool exactRest : {false, true}) {
        SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(left) +
                     " in the first block" + (exactRest ? ", the rest exactly in the next" : ""));
        const size_t next = exactRest ? length - left : 1460;
        support::LentBlocksInStream in(64);
        in.arrive(input.data(), 1460);
        in.arrive(input.data() + 1460, next);
        in.skip(1460 - left);
        in.setCheckpoint();
        Bytes item(length);
        const uint8_t* p = in.readBytes(item.data(), length);
        ASSERT_EQ(item.data(), p);
        EXPECT_TRUE(std::equal(item.begin(), item.end(), input.begin() + 1460 - left));
        EXPECT_EQ(static_cast<int64_t>(1460 - left + length), in.pos());
        EXPECT_TRUE(in.readsInPlace());
        EXPECT_EQ(next - (length - left), in.avail());
        in.rewind();
        EXPECT_EQ(static_cast<int64_t>(1460 - left), in.pos());
        EXPECT_EQ(left, in.avail());
        if (length == 2) {
          EXPECT_EQ((input[1460 - left] << 8) | input[1461 - left], in.readU16());
        } else if (length == 4) {
          const uint32_t v = in.readU32();
          for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(input[1460 - left + i], static_cast<uint8_t>(v >> (24 - 8 * i)));
        } else {
          in.readBytesInto(item.data(), length);
          EXPECT_TRUE(std::equal(item.begin(), item.end(), input.begin() + 1460 - left));
        }
        in.setCheckpoint();
        EXPECT_EQ(1, in.lentCount());
        EXPECT_EQ(static_cast<int64_t>(1460 - left + length), in.pos());
        EXPECT_EQ(64u, in.bufSize());
        if (in.avail() > 0) {
          EXPECT_EQ(in.lentBlock() + (length - left), in.cursor());
          EXPECT_EQ(input[1460 - left + length], *in.cursor());
        }
      }
    }
  }
}

TEST(LendingInStream, AStraddlingReadWhoseRestRunsPastTheNextBlockTakesTheBlocksAfterIt) {
  // The read that takes the next block finds it shorter than the item's
  // rest: the item is gathered over three blocks (the first going to the
  // carry), and a third block not there yet leaves the stream back at the
  // checkpoint, the item read whole once it comes.
  struct Case {
    size_t length, left, next;
  };
  const Case cases[] = {{16, 5, 3}, {16, 1, 14}, {1024, 700, 1}, {1024, 1, 1000}, {4, 1, 2}};
  for (const Case& c : cases) {
    for (bool thirdLate : {false, true}) {
      SCOPED_TRACE(std::to_string(c.length) + " bytes, " + std::to_string(c.left) +
                   " in the first block, " + std::to_string(c.next) + " in the next" +
                   (thirdLate ? ", the third late" : ""));
      const size_t first = 1460;
      const Bytes input = noise(first + c.next + 1460, 21);
      support::LentBlocksInStream in(64);
      in.arrive(input.data(), first);
      in.arrive(input.data() + first, c.next);
      if (!thirdLate) in.arrive(input.data() + first + c.next, 1460);
      in.skip(first - c.left);
      in.setCheckpoint();
      Bytes item(c.length);
      if (thirdLate) {
        EXPECT_THROW(in.readBytes(item.data(), c.length), rdr::BlockException);
        EXPECT_EQ(static_cast<int64_t>(first - c.left), in.pos());
        in.arrive(input.data() + first + c.next, 1460);
      }
      const uint8_t* p = in.readBytes(item.data(), c.length);
      EXPECT_TRUE(std::equal(p, p + c.length, input.begin() + (first - c.left)));
      EXPECT_EQ(static_cast<int64_t>(first - c.left + c.length), in.pos());
      in.rewind();
      EXPECT_EQ(static_cast<int64_t>(first - c.left), in.pos());
      p = in.readBytes(item.data(), c.length);
      EXPECT_TRUE(std::equal(p, p + c.length, input.begin() + (first - c.left)));
      in.setCheckpoint();
      EXPECT_EQ(input[first - c.left + c.length], in.readU8());
    }
  }
}

// A unit of 2000 bytes begun 100 bytes into the first of two 700-byte
// blocks of `input`, its first read run short for want of a third.
void beginUnitOverTwoBlocks(support::LentBlocksInStream& in, const Bytes& input, Bytes& unit) {
  in.arrive(input.data(), 700);
  in.skip(100);
  in.setCheckpoint();
  in.arrive(input.data() + 700, 700);
  unit.assign(2000, 0);
  EXPECT_THROW(in.readBytesInto(unit.data(), unit.size()), rdr::BlockException);
}

TEST(LendingInStream, AUnitSpanningThreeBlocksKeepsTheOldestInTheCarryAndRewindsThere) {
  // A unit of 2000 bytes over blocks of 700: once the window needs the
  // third block, the first block's bytes from the checkpoint go to the
  // carry and the block is given back. A rewind then starts in the carry,
  // and the reader goes on from its end into the blocks still lent.
  const Bytes input = noise(2100, 8);
  support::LentBlocksInStream in(64);
  Bytes unit;
  beginUnitOverTwoBlocks(in, input, unit);
  EXPECT_EQ(100, in.pos());
  EXPECT_FALSE(in.readsInPlace());
  EXPECT_EQ(1, in.lentCount());
  EXPECT_EQ(600u, in.avail());
  EXPECT_TRUE(std::equal(in.cursor(), in.end(), input.data() + 100));

  in.arrive(input.data() + 1400, 700);
  in.readBytesInto(unit.data(), unit.size());
  EXPECT_TRUE(std::equal(unit.begin(), unit.end(), input.begin() + 100));
  EXPECT_TRUE(in.readsInPlace());
  EXPECT_EQ(2, in.lentCount());
  in.rewind();
  EXPECT_EQ(100, in.pos());
  EXPECT_FALSE(in.readsInPlace());
  in.readBytesInto(unit.data(), unit.size());
  EXPECT_TRUE(std::equal(unit.begin(), unit.end(), input.begin() + 100));
  in.setCheckpoint();
  EXPECT_EQ(1, in.lentCount());
  EXPECT_EQ(2100, in.pos());
}

TEST(LendingInStream, AnItemStraddlingFromTheCarryIntoABlockRewindsToAllTheCarryKeeps) {
  // The carry keeps a unit's first two 700-byte blocks, the second added
  // while the window lay in the carry. An item straddling from the carry's
  // end into the next block is read from both; a rewind after it comes
  // back to the whole carry, so the unit reads again with nothing lost.
  const Bytes input = noise(4 * 700, 10);
  support::LentBlocksInStream in(64);
  Bytes unit;
  beginUnitOverTwoBlocks(in, input, unit);
  ASSERT_FALSE(in.readsInPlace());
  in.arrive(input.data() + 1400, 700);
  in.skip(590);
  // Past both blocks lent: the older one joins the carry, the check fails.
  EXPECT_FALSE(in.check(false, 1500));
  EXPECT_EQ(100, in.pos());
  ASSERT_FALSE(in.readsInPlace());
  EXPECT_EQ(1300u, in.avail());

  in.skip(1290);
  uint8_t item[16];
  const uint8_t* p = in.readBytes(item, 16);
  EXPECT_TRUE(std::equal(p, p + 16, input.data() + 1390));
  EXPECT_TRUE(in.readsInPlace());
  in.rewind();
  EXPECT_EQ(100, in.pos());
  EXPECT_EQ(1300u, in.avail());
  in.readBytesInto(unit.data(), unit.size());
  EXPECT_TRUE(std::equal(unit.begin(), unit.end(), input.begin() + 100));
  in.setCheckpoint();
  EXPECT_EQ(2100, in.pos());
  EXPECT_EQ(1, in.lentCount());
}

// Lends its blocks, then reports a failure once, as the bearer reports a
// closed connection, and has nothing after it.
class BlocksThenFailure : public rdr::LendingInStream {
 public:
  explicit BlocksThenFailure(std::vector<Bytes> blocks) : blocks_(std::move(blocks)) {}
  int taken = 0;

 protected:
  bool takeBlock(const uint8_t** data, size_t* length) override {
    if (static_cast<size_t>(taken) == blocks_.size()) {
      if (failed_) return false;
      failed_ = true;
      throw plat::Exception("read: closed");
    }
    *data = blocks_[static_cast<size_t>(taken)].data();
    *length = blocks_[static_cast<size_t>(taken)].size();
    ++taken;
    return true;
  }
  void releaseBlock() override {}

 private:
  std::vector<Bytes> blocks_;
  bool failed_ = false;
};

TEST(LendingInStream, AFailureMetTakingBlocksAheadComesAfterTheBytesBeforeIt) {
  const Bytes input = noise(1000 + 1460 + 1460 + 300, 7);
  BlocksThenFailure in({Bytes(input.begin(), input.begin() + 1000),
                        Bytes(input.begin() + 1000, input.begin() + 2460),
                        Bytes(input.begin() + 2460, input.begin() + 3920),
                        Bytes(input.begin() + 3920, input.end())});
  in.skip(990);
  in.setCheckpoint();
  uint8_t item[16];
  const uint8_t* p = in.readBytes(item, 16);
  EXPECT_TRUE(std::equal(p, p + 16, input.data() + 990));
  // Only the block the item needs was taken.
  EXPECT_EQ(2, in.taken);
  Bytes rest(input.size() - 1006);
  in.readBytesInto(rest.data(), rest.size());
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), input.begin() + 1006));
  in.setCheckpoint();
  try {
    in.readU8();
    ADD_FAILURE() << "no failure";
  } catch (rdr::BlockException&) {
    ADD_FAILURE() << "the failure was lost";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("read: closed", e.what());
  }
  EXPECT_EQ(static_cast<int64_t>(input.size()), in.pos());
}

TEST(LendingInStream, ALargeItemIsHandedOutInEachSmallBlockAsItComes) {
  // A reader asking for more than kMaxCarriedItem bytes, consuming what it
  // gets and committing it, is given each 1460-byte block in place as it
  // arrives: nothing is gathered in the carry, and each block is given back
  // once read, before the next is taken.
  const Bytes input = noise(5 * 1460, 5);
  support::LentBlocksInStream in;
  for (size_t at = 0; at < input.size(); at += 1460) {
    SCOPED_TRACE(at);
    in.arrive(input.data() + at, 1460);
    ASSERT_TRUE(in.check(false, 16384));
    EXPECT_TRUE(in.readsInPlace());
    EXPECT_EQ(in.lentBlock(), in.cursor());
    EXPECT_EQ(1460u, in.avail());
    in.advanceTo(in.end());
    in.setCheckpoint();
    EXPECT_FALSE(in.check(false, 16384));
    EXPECT_FALSE(in.lending());
    EXPECT_EQ(static_cast<int64_t>(at + 1460), in.pos());
  }
}

TEST(LendingInStream, TellsThatNothingMoreHasArrivedOnlyWhenItCan) {
  // A reader that used up a lent block learns without a failing check()
  // that the source has nothing ready, and the block is given back then;
  // anything else (more in the window or ready at the source, a unit in
  // progress, the carry, the source's end) still needs a check().
  struct Case {
    const char* name;
    size_t read;          // bytes read from the first 1460-byte block
    bool commit;          // checkpoint set after them
    bool secondReady;     // a second block waits at the source
    bool ended;           // the source has ended
    bool carried;         // the first read straddles into the carry
    bool expected;
  };
  const Case cases[] = {
      {"block read to its end, nothing ready", 1460, true, false, false, false, false},
      {"block read to its end, a block ready", 1460, true, true, false, false, true},
      {"bytes left in the block", 1000, true, false, false, false, true},
      {"unit in progress at the block's end", 1460, false, false, false, false, true},
      {"source ended", 1460, true, false, true, false, true},
      {"window at the carry's end, blocks lent after it", 1460, true, false, false, true, true},
  };
  const Bytes input = noise(2 * 1460, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::LentBlocksInStream in;
    in.arrive(input.data(), 1460);
    if (c.carried) {
      // A 12-byte unit over three blocks keeps the oldest block's part in
      // the carry; rewound there and read to the carry's end.
      in.arrive(input.data() + 1460, 4);
      in.arrive(input.data() + 1464, 4);
      in.skip(1456);
      in.setCheckpoint();
      uint8_t item[12];
      in.readBytes(item, 12);
      in.rewind();
      ASSERT_FALSE(in.readsInPlace());
      in.advanceTo(in.end());
    } else {
      ASSERT_TRUE(in.check(false, 16384));
      in.advanceTo(in.cursor() + c.read);
      if (c.secondReady) in.arrive(input.data() + 1460, 1460);
    }
    if (c.ended) in.endOfData();
    if (c.commit) in.setCheckpoint();
    const int64_t at = in.pos();
    EXPECT_EQ(c.expected, in.mayHaveMoreNow());
    EXPECT_EQ(at, in.pos());
    if (!c.expected) {
      // Given back, nothing taken; the next arrival reads on where it was.
      EXPECT_FALSE(in.lending());
      EXPECT_EQ(1, in.taken());
      in.arrive(input.data() + 1460, 1460);
      ASSERT_TRUE(in.check(false, 16384));
      EXPECT_TRUE(in.readsInPlace());
      EXPECT_EQ(1460u, in.avail());
      EXPECT_EQ(input[1460], *in.cursor());
    }
  }
}

TEST(LendingInStream, AUnitRunningShortRewindsAcrossBlocksWithNothingLost) {
  // A 5000-byte unit arrives in three blocks; every attempt before the last
  // rewinds to the unit's start, which lies in a block already given back.
  const Bytes input = noise(5000, 4);
  support::LentBlocksInStream in;
  Bytes unit(5000);
  const size_t cuts[] = {1200, 2900, 900};
  size_t at = 0;
  for (size_t i = 0; i < 3; ++i) {
    in.arrive(input.data() + at, cuts[i]);
    at += cuts[i];
    try {
      in.readBytesInto(unit.data(), unit.size());
      EXPECT_EQ(2u, i) << "the unit cannot be whole yet";
    } catch (rdr::BlockException&) {
      EXPECT_NE(2u, i);
      EXPECT_EQ(0, in.pos());
    }
  }
  EXPECT_EQ(input, unit);
  EXPECT_EQ(5000, in.pos());
  // Only the first block went to the carry, while the third was awaited
  // with two lent; the others were read in place.
  EXPECT_EQ(1200u, in.bufSize());
}

}  // namespace
