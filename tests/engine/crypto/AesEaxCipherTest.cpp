/*
 * Tests AesEaxCipher's single-block AES and its EAX mode against published vectors and an OpenSSL
 * reference, once per AES path through the parameterised fixtures. A message must go through
 * setKey, startMessage, any number of addHeader calls, encrypt or decrypt calls, and then
 * finishTag; seal and open follow that order and can split header and payload into pieces. Key
 * lengths are accepted in bytes or in bits, and any other length is refused and leaves the cipher
 * unusable. The last test checks the path selection itself.
 */
#include "crypto/AesEaxCipher.h"

#include <gtest/gtest.h>

#include <random>

#include "OpenSslOracle.h"

namespace {

using crypto::AesEaxCipher;
using cryptotest::Bytes;
using cryptotest::fromHex;
using cryptotest::toHex;

class AesBlockTest : public cryptotest::AesPathTest {};
class EaxTest : public cryptotest::AesPathTest {};

// keyLength is passed through unchanged, so callers can give it in bytes or in bits; one 16-byte
// block is encrypted with the expanded schedule.
Bytes encryptBlock(const Bytes& key, int keyLength, const Bytes& in) {
  crypto::AesKeySchedule schedule;
  EXPECT_EQ(AesEaxCipher::expandKey(key.data(), keyLength, &schedule), AesEaxCipher::kOk);
  Bytes out(16);
  AesEaxCipher::encryptBlock(in.data(), out.data(), &schedule);
  return out;
}

// Seals with our EAX, feeding header and payload in pieces of `piece` bytes
// (0: in one piece). Returns ciphertext followed by the tag.
Bytes seal(const Bytes& key, const Bytes& nonce, const Bytes& header, const Bytes& plaintext,
           size_t piece = 0) {
  AesEaxCipher cipher;
  EXPECT_EQ(AesEaxCipher::setKey(key.data(), static_cast<int>(key.size()), &cipher),
            AesEaxCipher::kOk);
  EXPECT_EQ(AesEaxCipher::startMessage(nonce.data(), nonce.size(), &cipher), AesEaxCipher::kOk);
  // With piece 0 the step covers the longer input in one call: header 8 and plaintext 5 bytes give
  // step 8, so each loop runs once. With piece 3 the plaintext goes in as calls of 3 and 2 bytes.
  const size_t step =
      piece == 0 ? std::max<size_t>(1, std::max(header.size(), plaintext.size())) : piece;
  for (size_t i = 0; i < header.size(); i += step)
    AesEaxCipher::addHeader(header.data() + i, std::min(step, header.size() - i), &cipher);
  Bytes out = plaintext;
  for (size_t i = 0; i < out.size(); i += step)
    AesEaxCipher::encrypt(out.data() + i, std::min(step, out.size() - i), &cipher);
  // Encryption works in place on the copy, and the 16 zero bytes appended here are where finishTag
  // writes the tag.
  out.resize(plaintext.size() + 16);
  EXPECT_EQ(AesEaxCipher::finishTag(out.data() + plaintext.size(), 16, &cipher), AesEaxCipher::kOk);
  return out;
}

// Opens ciphertext+tag; returns the plaintext and stores the computed tag.
Bytes open(const Bytes& key, const Bytes& nonce, const Bytes& header, const Bytes& sealed,
           Bytes* tag, size_t piece = 0) {
  AesEaxCipher cipher;
  // Return codes are not checked here, and the header always goes in as one call; only the
  // ciphertext is split.
  AesEaxCipher::setKey(key.data(), static_cast<int>(key.size()), &cipher);
  AesEaxCipher::startMessage(nonce.data(), nonce.size(), &cipher);
  AesEaxCipher::addHeader(header.data(), header.size(), &cipher);
  // sealed must hold at least the 16-byte tag; everything before it is decrypted in place.
  Bytes out(sealed.begin(), sealed.end() - 16);
  const size_t step = piece == 0 ? std::max<size_t>(1, out.size()) : piece;
  for (size_t i = 0; i < out.size(); i += step)
    AesEaxCipher::decrypt(out.data() + i, std::min(step, out.size() - i), &cipher);
  // This is the tag computed over the ciphertext; callers compare it with the last 16 bytes of
  // sealed.
  tag->assign(16, 0);
  AesEaxCipher::finishTag(tag->data(), 16, &cipher);
  return out;
}

// Each case runs twice, with the key length in bytes and then in bits (16 becomes 128), and both
// forms must give the same block.
TEST_P(AesBlockTest, PublishedVectorsForEveryKeySize) {
  struct Case {
    const char* key;
    const char* plaintext;
    const char* ciphertext;
  };
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& c : cases) {
    Bytes key = fromHex(c.key);
    const int bytes = static_cast<int>(key.size());
    EXPECT_EQ(toHex(encryptBlock(key, bytes, fromHex(c.plaintext))), c.ciphertext) << c.key;
    EXPECT_EQ(toHex(encryptBlock(key, bytes * 8, fromHex(c.plaintext))), c.ciphertext)
        << c.key << " given in bits";
  }
}

TEST_P(AesBlockTest, InPlaceEncryptionMatchesSeparateBuffers) {
  Bytes key = fromHex("000102030405060708090a0b0c0d0e0f");
  Bytes block = fromHex("00112233445566778899aabbccddeeff");
  crypto::AesKeySchedule schedule;
  AesEaxCipher::expandKey(key.data(), 16, &schedule);
  // Input and output point to the same buffer.
  AesEaxCipher::encryptBlock(block.data(), block.data(), &schedule);
  EXPECT_EQ(toHex(block), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST_P(AesBlockTest, RandomKeysAndBlocksAgreeWithOpenSsl) {
  for (uint32_t seed = 0; seed < 300; seed++) {
    // seed % 3 cycles through 16, 24 and 32 key bytes; seed 5, for example, gives 32.
    const size_t keyBytes = 16 + 8 * (seed % 3);
    Bytes key = cryptotest::randomBytes(seed, keyBytes);
    // The offset seed keeps the block's bytes from repeating the key's stream.
    Bytes block = cryptotest::randomBytes(seed + 100000, 16);
    ASSERT_EQ(encryptBlock(key, static_cast<int>(keyBytes), block),
              cryptotest::opensslAesBlock(key, block))
        << "seed " << seed;
  }
}

TEST_P(AesBlockTest, KeyLengthsOtherThan128192256AreRefused) {
  const Bytes key(64, 0x5a);
  // None of these is 16, 24 or 32 bytes or 128, 192 or 256 bits, and a negative length is
  // included.
  for (int length : {0, 1, 8, 15, 17, 20, 31, 33, 64, 127, 129, 255, 257, 512, -16}) {
    AesEaxCipher cipher;
    EXPECT_EQ(AesEaxCipher::setKey(key.data(), length, &cipher), AesEaxCipher::kFailed) << length;
    // A refused key leaves rounds at zero, and every later step on that cipher must also return
    // kFailed.
    EXPECT_EQ(cipher.schedule.rounds, 0) << length;
    uint8_t nonce[16] = {0}, tag[16];
    EXPECT_EQ(AesEaxCipher::startMessage(nonce, 16, &cipher), AesEaxCipher::kFailed) << length;
    EXPECT_EQ(AesEaxCipher::finishTag(tag, 16, &cipher), AesEaxCipher::kFailed) << length;
  }
}

TEST_P(AesBlockTest, RoundCountFollowsKeyLengthAndPathIsRecorded) {
  const Bytes key(32, 1);
  crypto::AesKeySchedule schedule;
  // 128 and 256 are read as bits, giving 10 and 14 rounds; the 32-byte key buffer is long enough
  // for the largest length.
  for (auto [length, rounds] : {std::pair{16, 10}, {24, 12}, {32, 14}, {128, 10}, {256, 14}}) {
    ASSERT_EQ(AesEaxCipher::expandKey(key.data(), length, &schedule), AesEaxCipher::kOk);
    EXPECT_EQ(schedule.rounds, rounds) << length;
    // The schedule records which path expanded it, and that must match the fixture's parameter.
    EXPECT_EQ(schedule.hardware, GetParam() == crypto::AesPath::kHardware ? 1 : 0);
  }
}

// The published EAX test vectors (AES-128, 16-byte tags).
struct EaxVector {
  const char* message;
  const char* key;
  const char* nonce;
  const char* header;
  const char* sealed;
};

// Each row gives message, key, nonce, header and then the ciphertext followed by its 16-byte tag,
// so sealed is always 16 bytes longer than the message; the first row's empty message leaves only
// the tag.
const EaxVector kEaxVectors[] = {
    {"", "233952dee4d5ed5f9b9c6d6ff80ff478", "62ec67f9c3a4a407fcb2a8c49031a8b3", "6bfb914fd07eae6b",
     "e037830e8389f27b025a2d6527e79d01"},
    {"f7fb", "91945d3f4dcbee0bf45ef52255f095a4", "becaf043b0a23d843194ba972c66debd",
     "fa3bfd4806eb53fa", "19dd5c4c9331049d0bdab0277408f67967e5"},
    {"1a47cb4933", "01f74ad64077f2e704c0f60ada3dd523", "70c3db4f0d26368400a10ed05d2bff5e",
     "234a3463c1264ac6", "d851d5bae03a59f238a23e39199dc9266626c40f80"},
    {"481c9e39b1", "d07cf6cbb7f313bdde66b727afd3c5e8", "8408dfff3c1a2b1292dc199e46b7d617",
     "33cce2eabff5a79d", "632a9d131ad4c168a4225d8e1ff755939974a7bede"},
    {"40d0c07da5e4", "35b6d0580005bbc12b0587124557d2c2", "fdb6b06676eedc5c61d74276e1f8e816",
     "aeb96eaebe2970e9", "071dfe16c675cb0677e536f73afe6a14b74ee49844dd"},
    {"4de3b35c3fc039245bd1fb7d", "bd8e6e11475e60b268784c38c62feb22",
     "6eac5c93072d8e8513f750935e46da1b", "d4482d1ca78dce0f",
     "835bb4f15d743e350e728414abb8644fd6ccb86947c5e10590210a4f"},
    {"8b0a79306c9ce7ed99dae4f87f8dd61636", "7c77d6e813bed5ac98baa417477a2e7d",
     "1a8c98dcd73d38393b2bf1569deefc19", "65d2017990d62528",
     "02083e3979da014812f59f11d52630da30137327d10649b0aa6e1c181db617d7f2"},
    {"1bda122bce8a8dbaf1877d962b8592dd2d56", "5fff20cafab119ca2fc73549e20f5b0d",
     "dde59b97d722156d4d9aff2bc7559826", "54b9f04e6a09189a",
     "2ec47b2c4954a489afc7ba4897edcdae8cc33b60450599bd02c96382902aef7f832a"},
    {"6cf36720872b8513f6eab1a8a44438d5ef11", "a4a4782bcffd3ec5e7ef6d8c34a56123",
     "b781fcf2f75fa5a8de97a9ca48e522ec", "899a175897561d7e",
     "0de18fd0fdd91e7af19f1d8ee8733938b1e8e7f6d2231618102fdb7fe55ff1991700"},
    {"ca40d7446e545ffaed3bd12a740a659ffbbb3ceab7", "8395fcf1e95bebd697bd010bc766aac3",
     "22e7add93cfc6393c57ec0b3c17d6b44", "126735fcc320d25a",
     "cb8920f87a6c75cff39627b56e3ed197c552d295a7cfc46afc253b4652b1af3795b124ab6e"},
};

TEST_P(EaxTest, PublishedVectorsSealAndOpen) {
  for (const EaxVector& v : kEaxVectors) {
    Bytes key = fromHex(v.key), nonce = fromHex(v.nonce), header = fromHex(v.header);
    Bytes message = fromHex(v.message), sealed = fromHex(v.sealed);
    EXPECT_EQ(toHex(seal(key, nonce, header, message)), v.sealed) << v.key;
    Bytes tag;
    EXPECT_EQ(toHex(open(key, nonce, header, sealed, &tag)), v.message) << v.key;
    // The tag computed while opening must equal the one stored at the end of sealed.
    EXPECT_EQ(tag, Bytes(sealed.end() - 16, sealed.end())) << v.key;
  }
}

TEST_P(EaxTest, PiecesOfAnyLengthGiveTheSameResult) {
  const Bytes key = cryptotest::randomBytes(1, 16);
  const Bytes nonce = cryptotest::randomBytes(2, 16);
  for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 100, 1000}) {
    // length % 37 makes the header length vary apart from the message length; length 100, for
    // example, gives a 26-byte header.
    const Bytes header = cryptotest::randomBytes(3, length % 37);
    const Bytes message = cryptotest::randomBytes(4, length);
    const Bytes whole = seal(key, nonce, header, message);
    // The one-piece seal is checked against OpenSSL first, and every split result is then compared
    // with it.
    ASSERT_EQ(whole, cryptotest::opensslEaxSeal(key, nonce, header, message)) << length;
    for (size_t piece : {1, 2, 15, 16, 17, 33}) {
      EXPECT_EQ(seal(key, nonce, header, message, piece), whole) << length << "/" << piece;
      Bytes tag;
      EXPECT_EQ(open(key, nonce, header, whole, &tag, piece), message) << length << "/" << piece;
      EXPECT_EQ(tag, Bytes(whole.end() - 16, whole.end())) << length << "/" << piece;
    }
  }
}

TEST_P(EaxTest, IrregularPiecesAgreeWithOpenSslOnRandomInputs) {
  std::mt19937 rng(20240501);
  for (int round = 0; round < 200; round++) {
    // Key sizes cycle through 16, 24 and 32 bytes at random; nonce and header run from 0 to 39
    // bytes, so an empty nonce is covered.
    const size_t keyBytes = 16 + 8 * (rng() % 3);
    const Bytes key = cryptotest::randomBytes(rng(), keyBytes);
    const Bytes nonce = cryptotest::randomBytes(rng(), rng() % 40);
    const Bytes header = cryptotest::randomBytes(rng(), rng() % 40);
    const Bytes message = cryptotest::randomBytes(rng(), rng() % 600);
    const Bytes expected = cryptotest::opensslEaxSeal(key, nonce, header, message);

    AesEaxCipher cipher;
    AesEaxCipher::setKey(key.data(), static_cast<int>(keyBytes), &cipher);
    AesEaxCipher::startMessage(nonce.data(), nonce.size(), &cipher);
    for (size_t i = 0; i < header.size();) {
      // rng() % 20 can be 0, so zero-length addHeader calls are exercised between real ones.
      size_t n = std::min<size_t>(rng() % 20, header.size() - i);
      AesEaxCipher::addHeader(header.data() + i, n, &cipher);
      i += n;
    }
    Bytes out = message;
    for (size_t i = 0; i < out.size();) {
      size_t n = std::min<size_t>(rng() % 70, out.size() - i);
      AesEaxCipher::encrypt(out.data() + i, n, &cipher);
      i += n;
    }
    out.resize(message.size() + 16);
    AesEaxCipher::finishTag(out.data() + message.size(), 16, &cipher);
    ASSERT_EQ(toHex(out), toHex(expected)) << "round " << round;
  }
}

TEST_P(EaxTest, EmptyPayloadTagDependsOnNonceAndHeader) {
  // The two headers differ only in their last byte, and the two nonces in every byte.
  const Bytes key(16, 7), nonce(16, 1), otherNonce(16, 2), header{0, 0}, otherHeader{0, 1};
  const Bytes base = seal(key, nonce, header, {});
  ASSERT_EQ(base.size(), 16u);
  EXPECT_EQ(base, cryptotest::opensslEaxSeal(key, nonce, header, {}));
  EXPECT_NE(base, seal(key, otherNonce, header, {}));
  EXPECT_NE(base, seal(key, nonce, otherHeader, {}));
  // An empty header and a two-byte header of zeros must give different tags, so the header's
  // length counts and not only its content.
  EXPECT_NE(base, seal(key, nonce, {}, {}));
  // An empty nonce is accepted too and must match OpenSSL.
  EXPECT_EQ(seal(key, {}, {}, {}), cryptotest::opensslEaxSeal(key, {}, {}, {}));
}

TEST_P(EaxTest, ShortTagsAreThePrefixAndLongOnesAreRefused) {
  const Bytes key(16, 9), nonce(16, 3);
  const Bytes full = seal(key, nonce, {}, {});
  AesEaxCipher cipher;
  AesEaxCipher::setKey(key.data(), 16, &cipher);
  AesEaxCipher::startMessage(nonce.data(), 16, &cipher);
  uint8_t tag[17] = {0};
  // A 17-byte request is refused and must leave the cipher able to finish; the 8-byte tag that
  // follows must be the prefix of the full tag.
  EXPECT_EQ(AesEaxCipher::finishTag(tag, 17, &cipher), AesEaxCipher::kFailed);
  ASSERT_EQ(AesEaxCipher::finishTag(tag, 8, &cipher), AesEaxCipher::kOk);
  EXPECT_EQ(Bytes(tag, tag + 8), Bytes(full.begin(), full.begin() + 8));
}

// After erase every byte of the cipher object, including the key schedule and message state, must
// be zero; sizeof counts the whole object.
TEST_P(EaxTest, EraseLeavesOnlyZeros) {
  const Bytes key(32, 0xaa);
  AesEaxCipher cipher;
  AesEaxCipher::setKey(key.data(), 32, &cipher);
  // The key's bytes serve as the nonce so that the message state holds non-zero values before
  // erase.
  AesEaxCipher::startMessage(key.data(), 16, &cipher);
  AesEaxCipher::erase(&cipher);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&cipher);
  EXPECT_EQ(std::count(p, p + sizeof(cipher), 0), static_cast<long>(sizeof(cipher)));
}

// Each suite is instantiated for the portable and hardware paths, named through aesPathName.
INSTANTIATE_AES_PATHS(AesBlockTest);
INSTANTIATE_AES_PATHS(EaxTest);

TEST(AesPathTest, HardwareIsChosenByDefaultWhereSupportedAndCanBeForcedOff) {
  // This test uses no fixture, so it saves the current path itself and restores it at the end.
  const crypto::AesPath saved = crypto::currentAesPath();
  EXPECT_EQ(saved, crypto::aesHardwareSupported() ? crypto::AesPath::kHardware
                                                  : crypto::AesPath::kPortable);
  EXPECT_TRUE(crypto::setAesPath(crypto::AesPath::kPortable));
  EXPECT_EQ(crypto::currentAesPath(), crypto::AesPath::kPortable);
  // Forcing the hardware path succeeds only where the CPU supports it.
  EXPECT_EQ(crypto::setAesPath(crypto::AesPath::kHardware), crypto::aesHardwareSupported());
  crypto::setAesPath(saved);
}

}  // namespace
