// The sealed streams: the exact wire form (checked against OpenSSL-built
// EAX), round trips split at every byte boundary, and the rejection of any
// tampered message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "OpenSslOracle.h"
#include "crypto/AESInStream.h"
#include "crypto/AESOutStream.h"
#include "crypto/WipedBytes.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "support/rdr/PartialOutStream.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rdr/Splits.h"

namespace {

using cryptotest::Bytes;
using cryptotest::fromHex;
using cryptotest::toHex;

// Key bytes are 0, 1, 2 and so on, so the known messages below can be reproduced.
crypto::WipedBytes keyOf(size_t length) {
  crypto::WipedBytes key(length);
  for (size_t i = 0; i < length; i++) key[i] = static_cast<uint8_t>(i);
  return key;
}

Bytes asBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Seals each payload as its own message (write, then flush).
Bytes sealEach(const crypto::WipedBytes& key, const std::vector<Bytes>& payloads,
               int maxPayload = 0) {
  // Each flush ends a message, so every payload, even an empty one, becomes its own sealed
  // message.
  rdr::MemOutStream sink;
  crypto::AESOutStream out(sink, key, maxPayload);
  for (const Bytes& p : payloads) {
    out.writeBytes(p.data(), p.size());
    out.flush();
  }
  return Bytes(sink.data(), sink.data() + sink.length());
}

// One sealed message as any EAX implementation makes it: the nonce is the
// message counter, little-endian; the header is the 2 length bytes.
Bytes referenceMessage(const crypto::WipedBytes& key, uint64_t counter, const Bytes& payload) {
  // The counter fills the first 8 of 16 nonce bytes, low byte first; counter 256 gives 00 01 and
  // then zeros.
  Bytes nonce(16, 0);
  for (int i = 0; i < 8; i++) nonce[i] = static_cast<uint8_t>(counter >> (8 * i));
  // The header is the payload length, high byte first; "abc" gives 00 03.
  Bytes header{static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
  Bytes sealed = cryptotest::opensslEaxSeal(Bytes(key.data(), key.data() + key.length()), nonce,
                                            header, payload);
  header.insert(header.end(), sealed.begin(), sealed.end());
  return header;
}

// Reads whatever plaintext is there without waiting, committing each piece,
// until `total` bytes are in `out`.
bool readAvailable(rdr::InStream& in, Bytes* out, size_t total) {
  // check(false, 1) does not wait, so this returns false as soon as no more plaintext is ready.
  // setCheckpoint commits each piece taken.
  while (out->size() < total) {
    if (in.avail() == 0 && !in.check(false, 1)) return false;
    const size_t n = std::min(in.avail(), total - out->size());
    out->insert(out->end(), in.cursor(), in.cursor() + n);
    in.advanceTo(in.cursor() + n);
    in.setCheckpoint();
  }
  return true;
}

class SealedOutTest : public cryptotest::AesPathTest {};
class SealedRoundTripTest : public cryptotest::AesPathTest {};

TEST_P(SealedOutTest, KnownMessagesForEachKeySize) {
  struct Case {
    size_t keyLength;
    int emptyBefore;  // empty messages sent first, to move the counter
    const char* payload;
    const char* sealed;
  };
  const Case cases[] = {
      {16, 0, "abc", "000319fe25dfd72b6a69c2e5120803b31c9eeed136"},
      {16, 1, "", "00003c5e3dfc7e7dc27f2b2ae1020c7b6cb2"},
      {16, 256, "abc", "00031daf4d7bb0db2b6422ca655b616362107aeafb"},
      {32, 0, "abc", "0003b43f86cb8462273024ca9d3eb97ae5dfe9715e"},
  };
  for (const Case& c : cases) {
    const crypto::WipedBytes key = keyOf(c.keyLength);
    // 256 empty messages bring the counter to 256, which carries into the second nonce byte.
    std::vector<Bytes> payloads(static_cast<size_t>(c.emptyBefore));
    payloads.push_back(asBytes(c.payload));
    const Bytes all = sealEach(key, payloads);
    // The last message is its payload plus 18 bytes: 2 of length and 16 of tag.
    const Bytes last(all.end() - static_cast<long>(strlen(c.payload) + 18), all.end());
    EXPECT_EQ(toHex(last), c.sealed) << c.keyLength << "-byte key after " << c.emptyBefore;
  }
}

TEST_P(SealedOutTest, EveryMessageMatchesTheReferenceAcrossCounterCarries) {
  const crypto::WipedBytes key = keyOf(32);
  // The fixed seed makes payloads of 0 to 39 bytes, and 300 messages take the counter past 255.
  std::mt19937 rng(5);
  std::vector<Bytes> payloads;
  Bytes expected;
  for (uint64_t i = 0; i < 300; i++) {
    payloads.push_back(cryptotest::randomBytes(rng(), rng() % 40));
    const Bytes message = referenceMessage(key, i, payloads.back());
    expected.insert(expected.end(), message.begin(), message.end());
  }
  EXPECT_EQ(toHex(sealEach(key, payloads)), toHex(expected));
}

TEST_P(SealedOutTest, LargeWritesAreCutAtMaxPayload) {
  const crypto::WipedBytes key = keyOf(16);
  const Bytes data = cryptotest::randomBytes(9, 20000);
  rdr::MemOutStream sink;
  crypto::AESOutStream out(sink, key);
  out.writeBytes(data.data(), data.size());
  EXPECT_EQ(out.length(), 20000);
  // 20000 = 3*6600 + 200: the write sends three full messages, and the last 200 bytes wait.
  EXPECT_EQ(sink.length(), 3 * (6600 + 18));
  out.flush();
  // length() counts plaintext written, not sealed bytes.
  EXPECT_EQ(out.length(), 20000);
  // The flush adds the last message of 200 + 18 bytes.
  ASSERT_EQ(sink.length(), 3 * (6600 + 18) + 200 + 18);

  Bytes expected;
  for (uint64_t i = 0; i < 4; i++) {
    const size_t at = 6600 * i, n = std::min<size_t>(6600, data.size() - at);
    const Bytes message = referenceMessage(key, i, Bytes(data.begin() + at, data.begin() + at + n));
    expected.insert(expected.end(), message.begin(), message.end());
  }
  EXPECT_EQ(Bytes(sink.data(), sink.data() + sink.length()), expected);
}

TEST_P(SealedOutTest, ItemsLargerThanAMessageAreRefused) {
  rdr::MemOutStream sink;
  crypto::AESOutStream out(sink, keyOf(16));
  try {
    // A single item larger than a message is refused, and nothing reaches the sink.
    out.overrun(6601, 1);
    FAIL() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.what(), "AESOutStream overrun: max itemSize exceeded");
  }
  EXPECT_EQ(sink.length(), 0);
  crypto::AESOutStream small(sink, keyOf(16), 100);
  EXPECT_THROW(small.overrun(101, 1), plat::Exception);
  // overrun returns how many items fit in one message: 100/100 gives 1, 100/30 gives 3, and 1-byte
  // items give all 7 asked for.
  EXPECT_EQ(small.overrun(100, 5), 1u);
  EXPECT_EQ(small.overrun(30, 5), 3u);
  EXPECT_EQ(small.overrun(1, 7), 7u);
}

TEST(SealedOutSpaceTest, SpaceAllowsEighteenBytesPerMessage) {
  // An underlying stream whose free space the test sets.
  class FixedSpace : public rdr::OutStream {
   public:
    int64_t length() const override { return 0; }
    size_t space() const override { return space_; }
    size_t overrun(size_t, size_t) override { throw plat::Exception("unused"); }
    size_t space_ = 0;
  };
  FixedSpace sink;
  crypto::AESOutStream out(sink, keyOf(16));
  const std::pair<size_t, size_t> cases[] = {
      {0, 0},         {10, 0},        {18, 0},
      {19, 1},        {6618, 6600},   {6619, 6583},
      {13236, 13200}, {13237, 13183}, {2147483647, 2147483647 - 18 * 324492}};
  // The 18 bytes are taken once per started 6618-byte block. For example, 6619 starts two blocks,
  // giving 6619 - 36 = 6583, and 2147483647 starts 324492 blocks. With 18 bytes or fewer there is
  // no space.
  for (auto [available, expected] : cases) {
    sink.space_ = available;
    EXPECT_EQ(out.space(), expected) << available;
  }
}

TEST_P(SealedOutTest, SinksTakingPartOfEachOfferGetTheSameBytes) {
  const crypto::WipedBytes key = keyOf(16);
  const std::vector<Bytes> payloads = {asBytes("hello"), {}, cryptotest::randomBytes(3, 7000)};
  // Both sinks must end up with exactly the bytes sealEach left in a plain memory stream.
  const Bytes expected = sealEach(key, payloads);

  support::PartialOutStream fully({3, 0, 1, 50});
  support::PartialBufferedOutStream buffered({5, 0, 2}, 64);
  for (rdr::OutStream* sink :
       {static_cast<rdr::OutStream*>(&fully), static_cast<rdr::OutStream*>(&buffered)}) {
    crypto::AESOutStream out(*sink, key);
    for (const Bytes& p : payloads) {
      out.writeBytes(p.data(), p.size());
      out.flush();
    }
  }
  // drain must succeed before the first sink's bytes are compared.
  ASSERT_TRUE(fully.drain());
  EXPECT_EQ(fully.taken(), expected);
  EXPECT_EQ(buffered.taken(), expected);
}

// Reads back what sealEach(payloads) produced, delivered by `plan`.
// How the underlying stream says "nothing now", and how much it gives at once.
struct Delivery {
  bool blockByThrowing = false;
  size_t maxPerFill = 0;  // 0: all that has arrived
};

Bytes openAll(const Bytes& sealed, const crypto::WipedBytes& key, size_t total,
              const support::Plan& plan, int bufSize = 0, Delivery delivery = {}) {
  support::ScriptedInStream in;
  // Picks whether the scripted stream throws or returns to say that no data has come.
  in.setBlockByThrowing(delivery.blockByThrowing);
  in.setMaxPerFill(delivery.maxPerFill);
  crypto::AESInStream aes(in, key, bufSize);
  Bytes got;
  EXPECT_TRUE(support::feedInChunks(
      in, sealed, plan, [&](rdr::InStream&) { return readAvailable(aes, &got, total); }));
  // pos counts plaintext bytes, not sealed wire bytes.
  EXPECT_EQ(aes.pos(), static_cast<int64_t>(got.size()));
  return got;
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_P(SealedRoundTripTest, SmallMessagesSplitAtEveryByteBoundary) {
  const crypto::WipedBytes key = keyOf(16);
  const std::vector<Bytes> payloads = {asBytes("hello"),
                                       {},
                                       cryptotest::randomBytes(1, 40),
                                       asBytes("x"),
                                       cryptotest::randomBytes(2, 17)};
  const Bytes plain = concat(payloads);
  const Bytes sealed = sealEach(key, payloads);
  // Three modes: the default delivery, blocking by throwing, and at most 3 bytes per fill.
  for (Delivery delivery : {Delivery{}, Delivery{true, 0}, Delivery{false, 3}}) {
    SCOPED_TRACE(std::string(delivery.blockByThrowing ? "throwing" : "returning") + ", at most " +
                 std::to_string(delivery.maxPerFill) + " per fill");
    support::expectSameForEverySplit(
        support::everySplit(sealed.size()),
        [&](const support::Plan& p) { return openAll(sealed, key, plain.size(), p, 0, delivery); });
    EXPECT_EQ(openAll(sealed, key, plain.size(), {sealed.size()}, 0, delivery), plain);
  }
}

TEST_P(SealedRoundTripTest, RecordsStraddlingMessagesReadWithWaitingReads) {
  const crypto::WipedBytes key = keyOf(32);
  // 84 bytes read back as 12 records of 7.
  const Bytes plain = cryptotest::randomBytes(8, 7 * 12);
  // Messages of 10 bytes: most 7-byte records straddle two of them.
  const Bytes sealed = [&] {
    rdr::MemOutStream sink;
    crypto::AESOutStream out(sink, key, 10);
    out.writeBytes(plain.data(), plain.size());
    out.flush();
    return Bytes(sink.data(), sink.data() + sink.length());
  }();
  auto run = [&](const support::Plan& plan) {
    support::ScriptedInStream in;
    crypto::AESInStream aes(in, key);
    std::vector<Bytes> records;
    EXPECT_TRUE(support::feedInChunks(in, sealed, plan, [&](rdr::InStream&) {
      while (records.size() < 12) {
        uint8_t tmp[7];
        // readBytes waits for all 7 bytes, and the checkpoint after each record lets a retry
        // restart at that record.
        const uint8_t* p = aes.readBytes(tmp, 7);
        records.emplace_back(p, p + 7);
        aes.setCheckpoint();
      }
      return true;
    }));
    return concat(records);
  };
  support::expectSameForEverySplit(support::everySplit(sealed.size()), run);
  EXPECT_EQ(run({sealed.size()}), plain);
}

TEST_P(SealedRoundTripTest, ManySizesUpToTheLargestMessage) {
  const crypto::WipedBytes key = keyOf(16);
  // Sizes sit around the 16-byte block and the 6600 and 16800 limits, with and without a larger
  // message size.
  for (int maxPayload : {0, 16800}) {
    std::vector<Bytes> payloads;
    for (size_t n : {0, 1, 15, 16, 17, 100, 6599, 6600, 6601, 16800, 20000})
      payloads.push_back(cryptotest::randomBytes(static_cast<uint32_t>(n), n));
    const Bytes plain = concat(payloads);
    const Bytes sealed = sealEach(key, payloads, maxPayload);
    for (const support::Plan& plan : support::randomSplits(sealed.size(), 8, 42, 3000)) {
      SCOPED_TRACE(maxPayload);
      ASSERT_EQ(openAll(sealed, key, plain.size(), plan), plain);
    }
  }
}

TEST_P(SealedRoundTripTest, CompactionKeepsPositionsInASmallBuffer) {
  const crypto::WipedBytes key = keyOf(16);
  const Bytes plain = cryptotest::randomBytes(11, 5000);
  rdr::MemOutStream sink;
  {
    // 40-byte messages with a 64-byte read buffer force the buffer to compact many times.
    crypto::AESOutStream out(sink, key, 40);
    out.writeBytes(plain.data(), plain.size());
    out.flush();
  }
  const Bytes sealed(sink.data(), sink.data() + sink.length());
  for (const support::Plan& plan : support::randomSplits(sealed.size(), 5, 3, 100))
    ASSERT_EQ(openAll(sealed, key, plain.size(), plan, 64), plain);
}

TEST(SealedInTest, PlaintextAppearsOnlyWhenTheTagHasArrived) {
  const crypto::WipedBytes key = keyOf(16);
  const Bytes sealed = sealEach(key, {asBytes("secret")});
  support::ScriptedInStream in;
  crypto::AESInStream aes(in, key);
  // All but the last tag byte arrive, so no plaintext may be released yet.
  in.arrive(sealed.data(), sealed.size() - 1);
  EXPECT_FALSE(aes.check(false, 1));
  EXPECT_EQ(aes.avail(), 0u);
  // Header and ciphertext are taken; the partial tag is left for later.
  EXPECT_EQ(in.checkpointPos(), 2 + 6);
  in.arrive(sealed.data() + sealed.size() - 1, 1);
  ASSERT_TRUE(aes.check(false, 1));
  EXPECT_EQ(Bytes(aes.cursor(), aes.end()), asBytes("secret"));
}

// A reader that commits while the next message is half received: the
// compaction must carry the message in progress along.
TEST(SealedInTest, CompactionMovesAMessageInProgress) {
  const crypto::WipedBytes key = keyOf(16);
  const Bytes first = asBytes("0123456789"), second = asBytes("abcdefghij");
  // The first message takes 10+18 = 28 bytes, so byte 37 is 7 bytes into the second payload.
  const Bytes sealed = sealEach(key, {first, second});
  // bufSize 16 cannot hold both payloads: the first fills it up to where
  // the second stops with the buffer full.
  for (int bufSize : {0, 16}) {
    SCOPED_TRACE(bufSize);
    support::ScriptedInStream in;
    crypto::AESInStream aes(in, key, bufSize);
    in.arrive(sealed.data(), 28 + 2 + 7);  // first message, second's length and 7 bytes
    aes.check(false, 15);                  // false, or true with the buffer full
    ASSERT_EQ(Bytes(aes.cursor(), aes.end()), first);
    aes.advanceTo(aes.end());
    aes.setCheckpoint();
    in.arrive(sealed.data() + 37, sealed.size() - 37);
    ASSERT_TRUE(aes.check(false, 10));
    EXPECT_EQ(Bytes(aes.cursor(), aes.end()), second);
    // pos also counts the 10 bytes of the first payload.
    EXPECT_EQ(aes.pos(), 10);
  }
}

TEST(SealedInTest, EmptyMessagesAreAcceptedAndReadNothing) {
  const crypto::WipedBytes key = keyOf(16);
  const Bytes sealed = sealEach(key, {{}, {}, asBytes("x")});
  // Each empty message is 18 bytes, and "x" adds one: 55.
  ASSERT_EQ(sealed.size(), 18u * 3 + 1);
  support::ScriptedInStream in;
  crypto::AESInStream aes(in, key);
  in.arrive(sealed.data(), 36);
  EXPECT_FALSE(aes.check(false, 1));
  // Both empty messages are consumed from the underlying stream, though they yield no plaintext.
  EXPECT_EQ(in.checkpointPos(), 36);
  in.arrive(sealed.data() + 36, sealed.size() - 36);
  EXPECT_EQ(aes.readU8(), 'x');
}

TEST(SealedInTest, NeverReadsPastTheMessageItNeeds) {
  const crypto::WipedBytes key = keyOf(16);
  Bytes stream = sealEach(key, {asBytes("abc")});
  // The byte after the message must still be in the underlying stream.
  stream.push_back('X');
  rdr::MemInStream in(stream.data(), stream.size());
  crypto::AESInStream aes(in, key);
  uint8_t tmp[3];
  EXPECT_EQ(memcmp(aes.readBytes(tmp, 3), "abc", 3), 0);
  EXPECT_EQ(in.readU8(), 'X');
}

TEST(SealedInTest, MessagesLargerThanTheBufferAreRefused) {
  const crypto::WipedBytes key = keyOf(16);
  for (size_t size : {16800, 16801}) {
    const Bytes payload = cryptotest::randomBytes(1, size);
    // A message size above 16800 lets a 16801-byte payload be built, which the reader refuses,
    // delivering nothing.
    const Bytes sealed = sealEach(key, {payload}, 16801);
    rdr::MemInStream in(sealed.data(), sealed.size());
    crypto::AESInStream aes(in, key);
    Bytes got;
    if (size == 16800) {
      EXPECT_TRUE(readAvailable(aes, &got, size));
      EXPECT_EQ(got, payload);
    } else {
      try {
        readAvailable(aes, &got, size);
        ADD_FAILURE() << "no exception";
      } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.what(), "AESInStream: AES message too large");
      }
      EXPECT_TRUE(got.empty());
    }
  }
}

TEST_P(SealedRoundTripTest, AFlippedBitAnywhereIsRejected) {
  const crypto::WipedBytes key = keyOf(16);
  const std::vector<Bytes> payloads = {asBytes("hello"), {}, cryptotest::randomBytes(4, 40)};
  const Bytes sealed = sealEach(key, payloads);
  // Enough bytes behind the messages that a longer length still finds a
  // "tag" to check.
  const Bytes padding = cryptotest::randomBytes(5, 17000);
  std::vector<size_t> messageEnds;
  // Cumulative message ends: 5+18 = 23, then 41, then 40+18+41 = 99.
  for (size_t at = 0, i = 0; i < payloads.size(); i++) {
    at += payloads[i].size() + 18;
    messageEnds.push_back(at);
  }
  for (size_t bit = 0; bit < sealed.size() * 8; bit++) {
    Bytes tampered = sealed;
    tampered[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    tampered.insert(tampered.end(), padding.begin(), padding.end());
    // The index of the message holding the flipped byte. For example, byte 30 falls in message 1,
    // so "hello" is expected before the failure.
    const size_t message = static_cast<size_t>(
        std::upper_bound(messageEnds.begin(), messageEnds.end(), bit / 8) - messageEnds.begin());
    const Bytes before =
        concat(std::vector<Bytes>(payloads.begin(), payloads.begin() + static_cast<long>(message)));

    support::ScriptedInStream in;
    in.arrive(tampered);
    crypto::AESInStream aes(in, key);
    Bytes got;
    std::string error;
    try {
      readAvailable(aes, &got, concat(payloads).size());
    } catch (const plat::Exception& e) {
      error = e.what();
    }
    SCOPED_TRACE("bit " + std::to_string(bit));
    // A flipped length bit can announce a message over the limit instead of failing its tag.
    EXPECT_TRUE(error == "AES authentication failure" ||
                error == "AESInStream: AES message too large")
        << error;
    // Messages before the tampered one are still delivered in full.
    EXPECT_EQ(got, before);
    if (error == "AES authentication failure") {
      // After a tag failure, every later check fails too.
      EXPECT_THROW(aes.check(false, 1), plat::Exception);  // stays failed
      EXPECT_EQ(aes.avail(), 0u);
    }
  }
}

// After a forged message nothing more comes out, not even plaintext of an
// earlier, genuine message that the reader had not taken yet, nor bytes a
// rewind would bring back.
TEST(SealedInTest, AfterAnAuthenticationFailureEveryReadThrows) {
  const crypto::WipedBytes key = keyOf(16);
  Bytes sealed = sealEach(key, {asBytes("abcdef"), asBytes("ghij")});
  // Flips a bit in the last byte of the second message's tag.
  sealed.back() ^= 1;  // the second message's tag
  rdr::MemInStream in(sealed.data(), sealed.size());
  crypto::AESInStream aes(in, key);
  // The checkpoint at the start means a rewind could bring back the 'a'.
  aes.setCheckpoint();
  EXPECT_EQ(aes.readU8(), 'a');
  uint8_t tmp[8];
  try {
    aes.readBytes(tmp, 8);  // needs the second message
    ADD_FAILURE() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.what(), "AES authentication failure");
  }
  EXPECT_EQ(aes.avail(), 0u);
  EXPECT_THROW(aes.readU8(), plat::Exception);
  EXPECT_THROW(aes.readBytes(tmp, 2), plat::Exception);
  // Even after a rewind to the checkpoint, no bytes come back.
  aes.rewind();
  EXPECT_EQ(aes.avail(), 0u);
  EXPECT_THROW(aes.readU8(), plat::Exception);
  EXPECT_THROW(aes.check(false, 1), plat::Exception);
}

INSTANTIATE_AES_PATHS(SealedOutTest);
INSTANTIATE_AES_PATHS(SealedRoundTripTest);

TEST(SealedStreamDeathTest, KeysOtherThan16Or32BytesStopTheModule) {
  rdr::MemOutStream sink;
  rdr::MemInStream source(nullptr, 0);
  // Key lengths of 0, 15, 24 and 33 must each stop the process at the key-length assertion, in
  // both the out and in streams.
  for (size_t length : {0, 15, 24, 33}) {
    const crypto::WipedBytes key = keyOf(length);
    EXPECT_DEATH(crypto::AESOutStream(sink, key),
                 "\\(key.length\\(\\) == 16\\) \\|\\| \\(key.length\\(\\) == 32\\)");
    EXPECT_DEATH(crypto::AESInStream(source, key),
                 "\\(key.length\\(\\) == 16\\) \\|\\| \\(key.length\\(\\) == 32\\)");
  }
}

}  // namespace
