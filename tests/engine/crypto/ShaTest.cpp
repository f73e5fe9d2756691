/*
 * Checks that crypto::Sha gives correct digests at 160, 224 and 256 bits. The digests are compared
 * with fixed expected values, with OpenSSL's results on seeded random input fed in random-sized
 * pieces, and with the digest of the same message fed whole. The digestHex helper feeds a message
 * to a fresh Sha in pieces of a chosen size and returns the hex digest, and most tests go through
 * it. Other tests cover how final sizes its output, how reset and final begin a new digest, and
 * which sizes sha256Start accepts.
 */
#include "crypto/Sha.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "OpenSslOracle.h"
#include "crypto/WipedBytes.h"

namespace {

using cryptotest::Bytes;

std::string digestHex(int bits, const std::string& message, size_t piece = 0) {
  crypto::Sha sha(bits);
  // Piece 0 means one update with the whole message; a 10-byte message in pieces of 4 is fed as 4,
  // 4 and 2, and an empty message gets no update at all.
  const size_t step = piece == 0 ? std::max<size_t>(1, message.size()) : piece;
  for (size_t i = 0; i < message.size(); i += step)
    sha.update(message.data() + i, std::min(step, message.size() - i));
  crypto::WipedBytes out;
  sha.final(out);
  return cryptotest::toHex(out.data(), out.length());
}

// 56 bytes, so padding cannot fit in the first 64-byte block; kLong is 112 bytes.
const std::string kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kLong =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
    "qrsmnopqrstnopqrstu";

TEST(ShaTest, PublishedVectors) {
  struct Case {
    int bits;
    std::string message;
    const char* digest;
  };
  const std::string millionA(1000000, 'a');
  const Case cases[] = {
      {160, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {160, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {160, kTwoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {160, kLong, "a49b2446a02c645bf419f995b67091253a04a259"},
      {160, millionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {224, "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
      {224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {224, kTwoBlocks, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
      {224, kLong, "c97ca9a559850ce97a04a96def6d99a9e0e0e2ab14e6b8df265fc0b3"},
      {224, millionA, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
      {256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {256, kTwoBlocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {256, kLong, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {256, millionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(digestHex(c.bits, c.message), c.digest)
        << c.bits << " bits, " << c.message.size() << " bytes";
  }
}

TEST(ShaTest, PiecesGiveTheSameDigest) {
  // 312 bytes, fed in pieces on and around the 56- and 64-byte block and padding boundaries.
  const std::string message = std::string(200, 'x') + kLong;
  for (int bits : {160, 224, 256}) {
    const std::string whole = digestHex(bits, message);
    for (size_t piece : {1, 55, 56, 63, 64, 65, 127}) {
      EXPECT_EQ(digestHex(bits, message, piece), whole) << bits << "/" << piece;
    }
  }
}

TEST(ShaTest, RandomInputsAgreeWithOpenSsl) {
  // A fixed seed makes each round's data and piece sizes the same on every run.
  std::mt19937 rng(77);
  for (int round = 0; round < 300; round++) {
    const Bytes data = cryptotest::randomBytes(rng(), round);
    for (auto [bits, name] : {std::pair{160, "SHA1"}, {224, "SHA224"}, {256, "SHA256"}}) {
      crypto::Sha sha(bits);
      for (size_t i = 0; i < data.size();) {
        // Pieces range from 0 to 79 bytes, so zero-length updates and block-straddling updates
        // both occur.
        size_t n = std::min<size_t>(rng() % 80, data.size() - i);
        sha.update(data.data() + i, n);
        i += n;
      }
      crypto::WipedBytes out;
      sha.final(out);
      ASSERT_EQ(cryptotest::toHex(out.data(), out.length()),
                cryptotest::toHex(cryptotest::opensslDigest(name, data)))
          << name << " of " << data.size() << " bytes";
    }
  }
}

TEST(ShaTest, FinalSizesTheOutputExactly) {
  // final must resize out to the digest length (20, 28 or 32 bytes) whether it starts larger,
  // smaller or empty.
  for (auto [bits, start, expected] :
       {std::tuple{160, 32, 20}, {160, 0, 20}, {224, 40, 28}, {224, 5, 28}, {256, 31, 32}}) {
    crypto::WipedBytes out(static_cast<size_t>(start));
    crypto::Sha sha(bits);
    sha.final(out);
    EXPECT_EQ(out.length(), static_cast<size_t>(expected)) << bits << " from " << start;
  }
}

TEST(ShaTest, ResetAndFinalStartANewDigest) {
  crypto::Sha sha(256);
  crypto::WipedBytes first, second;
  sha.update("garbage", 7);
  // reset discards the garbage, and final begins a new digest, so second is "abc" hashed afresh.
  sha.reset();
  sha.update("abc", 3);
  sha.final(first);
  sha.update("abc", 3);
  sha.final(second);
  EXPECT_EQ(cryptotest::toHex(first.data(), first.length()), digestHex(256, "abc"));
  EXPECT_TRUE(first == second);
}

TEST(ShaDeathTest, UnknownDigestSizeStopsTheModule) {
  EXPECT_DEATH(crypto::Sha sha(512),
               "Assertion 'digestBits == 160 \\|\\| digestBits == 224 \\|\\| digestBits == 256'");
}

TEST(Sha256ContextTest, StartTakesBytesOrBitsAndRefusesOtherSizes) {
  crypto::Sha256Context context;
  // Digest sizes are accepted as bytes or bits, 28 or 224 giving 28 and 32 or 256 giving 32; every
  // other size is refused.
  for (int size : {28, 224}) {
    ASSERT_TRUE(crypto::sha256Start(&context, size));
    EXPECT_EQ(context.digestLength, 28);
  }
  for (int size : {32, 256}) {
    ASSERT_TRUE(crypto::sha256Start(&context, size));
    EXPECT_EQ(context.digestLength, 32);
  }
  for (int size : {0, 20, 160, 384, 512, -1}) EXPECT_FALSE(crypto::sha256Start(&context, size));
}

}  // namespace
