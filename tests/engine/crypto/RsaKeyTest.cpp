// RSA keys: generation, the public and private key forms (checked against
// forms built with OpenSSL), resumable reading at every byte boundary, the
// framed PKCS#1 v1.5 operations in both directions against OpenSSL, and
// every refusal of a bad form.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "RsaTestKeys.h"
#include "crypto/BigNum.h"
#include "crypto/KeyDigest.h"
#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPublicKey.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rdr/Splits.h"

namespace {

using cryptotest::Bytes;

// With 1024 bits, every number field in the forms is 128 bytes.
constexpr int kBits = 1024;
// A 4-byte bits field, then the modulus and exponent at 128 bytes each: 260.
constexpr size_t kPublicFormLength = 4 + 128 + 128;
// Adds one 128-byte field and five 64-byte fields: 260+128+320 = 708.
constexpr size_t kPrivateFormLength = kPublicFormLength + 128 + 5 * 64;

Bytes bytesOf(const rdr::MemOutStream& out) {
  return Bytes(out.data(), out.data() + out.length());
}

Bytes publicForm(const crypto::RsaKey& key) {
  rdr::MemOutStream out;
  key.writePublicKey(out);
  return bytesOf(out);
}

Bytes privateForm(const crypto::RsaPrivateKey& key) {
  rdr::MemOutStream out;
  // Private key bytes are written with wipe enabled on the stream.
  out.setWipe(true);
  key.writePrivateKey(out);
  return bytesOf(out);
}

// A key generated once by the code under test.
const crypto::RsaPrivateKey& generatedKey() {
  // The key is generated once per process, on first use, and never deleted; every test using
  // generatedKey shares it.
  static crypto::RsaPrivateKey* key = [] {
    auto* k = new crypto::RsaPrivateKey;
    k->generate(kBits);
    return k;
  }();
  return *key;
}

// The OpenSSL key pair read into our wrapper.
crypto::RsaPrivateKey opensslPair(EVP_PKEY* key) {
  // Reading the OpenSSL-built private form gives our wrapper the same key pair as the EVP_PKEY.
  crypto::RsaPrivateKey ours;
  const Bytes form = cryptotest::opensslPrivateForm(key);
  ours.readStoredKey(form.data(), form.size());
  return ours;
}

// Returns the text of a plat::Exception thrown by f, or "(nothing thrown)"; other exception types
// propagate.
template <typename F>
std::string messageOf(F f) {
  try {
    f();
  } catch (plat::Exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(RsaKeyGenerate, MakesAKeyOfTheAskedSizeWithExponent65537) {
  const crypto::RsaPrivateKey& key = generatedKey();
  EXPECT_EQ(kBits, key.getKeyLength());
  EXPECT_EQ(128, key.getKeySize());
  const Bytes pub = publicForm(key);
  ASSERT_EQ(kPublicFormLength, pub.size());
  // The bits field is 1024 in big-endian.
  EXPECT_EQ((Bytes{0x00, 0x00, 0x04, 0x00}), Bytes(pub.begin(), pub.begin() + 4));
  // Exponent 65537 is 0x010001, right-aligned in 128 bytes, so only bytes 125 and 127 are 1.
  Bytes exponent(128, 0);
  exponent[125] = 0x01;
  exponent[127] = 0x01;
  EXPECT_EQ(exponent, Bytes(pub.begin() + 4 + 128, pub.end()));
  EXPECT_EQ(kPrivateFormLength, privateForm(key).size());
}

TEST(RsaKeyGenerate, RefusesSizesAndExponentChoicesItCannotServe) {
  crypto::RsaPrivateKey key;
  // Sizes above 16384 get their own message, distinct from a failed generation.
  EXPECT_EQ("Unsupported RSA key length", messageOf([&] { key.generate(16385); }));
  EXPECT_EQ("Failed to generate key", messageOf([&] { key.generate(256); }));
  EXPECT_EQ("Failed to generate key", messageOf([&] { key.generate(0); }));
  EXPECT_EQ("Failed to generate key", messageOf([&] { key.generate(1024, 1); }));
  // None of the failed attempts leaves a key behind.
  EXPECT_FALSE(key.hasKey());
}

TEST(RsaKeyForms, MatchTheFormsBuiltWithOpenSsl) {
  EVP_PKEY* reference = cryptotest::opensslKey(kBits);
  crypto::RsaPrivateKey key = opensslPair(reference);
  // Both forms are compared byte for byte with the OpenSSL-built ones.
  EXPECT_EQ(cryptotest::opensslPrivateForm(reference), privateForm(key));
  EXPECT_EQ(cryptotest::opensslPublicForm(reference), publicForm(key));
}

TEST(RsaKeyForms, A2048BitKeyTakes516And1412Bytes) {
  crypto::RsaPrivateKey key = opensslPair(cryptotest::opensslKey(2048));
  // 4+256+256 = 516, and 516+256+5*128 = 1412.
  EXPECT_EQ(516u, publicForm(key).size());
  EXPECT_EQ(1412u, privateForm(key).size());
}

TEST(RsaKeyForms, PrivateFormRoundTripsToTheSameKey) {
  const Bytes form = privateForm(generatedKey());
  crypto::RsaPrivateKey copy;
  copy.readStoredKey(form.data(), form.size());
  EXPECT_EQ(form, privateForm(copy));
  crypto::RsaPublicKey generatedPublic;
  generatedPublic.copyPublicKey(generatedKey());
  copy.checkKeysMatch(generatedPublic);
}

TEST(RsaKeyForms, CopiesAreIndependentOfTheOriginal) {
  auto original = std::make_unique<crypto::RsaPrivateKey>(generatedKey());
  const crypto::RsaPrivateKey copy(*original);
  crypto::RsaPublicKey publicHalf;
  publicHalf.copyPublicKey(*original);
  const crypto::RsaPublicKey publicCopy(publicHalf);
  // Clearing the originals must leave the copies intact, as the form checks below show.
  original->clear();
  publicHalf.clear();
  EXPECT_FALSE(original->hasKey());
  EXPECT_EQ(privateForm(generatedKey()), privateForm(copy));
  EXPECT_EQ(publicForm(generatedKey()), publicForm(publicCopy));
}

// Reads keys one after another from `input`; the result is each key's
// form as written back.
std::vector<Bytes> readPublicKeysSplit(const Bytes& input, const support::Plan& plan) {
  // One key object reads both keys. setCheckpoint commits each complete key so that a later retry
  // starts at the next one.
  support::ScriptedInStream in;
  crypto::RsaPublicKey key;
  std::vector<Bytes> keys;
  support::feedInChunks(in, input, plan, [&](rdr::InStream& s) {
    while (key.tryReadPublicKey(s)) {
      s.setCheckpoint();
      keys.push_back(publicForm(key));
      // Returns true once both keys are in, and false while bytes are still missing.
      if (keys.size() == 2) return true;
    }
    return false;
  });
  return keys;
}

TEST(RsaKeyRead, PublicKeysArriveAtEveryByteBoundary) {
  const Bytes first = cryptotest::opensslPublicForm(cryptotest::opensslKey(512));
  const Bytes second = cryptotest::opensslPublicForm(cryptotest::otherOpensslKey(512));
  Bytes input = first;
  input.insert(input.end(), second.begin(), second.end());
  EXPECT_EQ((std::vector<Bytes>{first, second}), readPublicKeysSplit(input, {input.size()}));
  // Every split of the input must give the same two keys.
  support::expectSameForEverySplit(support::everySplit(input.size()), [&](const support::Plan& p) {
    return readPublicKeysSplit(input, p);
  });
}

// One reading attempt as a protocol step makes it: a short header read
// ends the attempt with BlockException, the stream back at its checkpoint.
bool attemptRead(crypto::RsaPublicKey& key, rdr::InStream& in) {
  try {
    return key.tryReadPublicKey(in);
  } catch (rdr::BlockException&) {
    return false;
  }
}

TEST(RsaKeyRead, PublicKeyFedByteByByteCompletesOnTheLastByte) {
  const Bytes form = cryptotest::opensslPublicForm(cryptotest::opensslKey(kBits));
  support::ScriptedInStream in;
  crypto::RsaPublicKey key;
  // Every byte but the last leaves the key incomplete.
  for (size_t i = 0; i + 1 < form.size(); ++i) {
    in.arrive(&form[i], 1);
    ASSERT_FALSE(attemptRead(key, in)) << "byte " << i;
  }
  in.arrive(&form.back(), 1);
  EXPECT_TRUE(attemptRead(key, in));
  EXPECT_EQ(form, publicForm(key));
  in.arrive(&form[0], 1);
  // After a complete key, the next attempt starts a new one, and getKeyLength 0 shows the old key
  // was dropped.
  EXPECT_FALSE(attemptRead(key, in)) << "the next call starts a new key";
  EXPECT_EQ(0, key.getKeyLength());
}

TEST(RsaKeyRead, PrivateKeyArrivesAtEveryByteBoundary) {
  const Bytes form = cryptotest::opensslPrivateForm(cryptotest::opensslKey(kBits));
  auto run = [&](const support::Plan& plan) {
    support::ScriptedInStream in;
    crypto::RsaPrivateKey key;
    const bool done = support::feedInChunks(
        in, form, plan, [&](rdr::InStream& s) { return key.readPrivateKey(s); });
    // An unfinished read gives an empty result, which cannot equal the form.
    return done ? privateForm(key) : Bytes();
  };
  EXPECT_EQ(form, run({form.size()}));
  support::expectSameForEverySplit(support::everySplit(form.size()), run);
}

TEST(RsaKeyRead, AnnouncedLengthOutside512To16384IsRefusedFromTheHeaderAlone) {
  struct Case {
    uint32_t bits;
    bool accepted;
  } cases[] = {{0, false},     {511, false},        {512, true},         {16384, true},
               {16385, false}, {0x7fffffff, false}, {0x80000000, false}, {0xffffffff, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    support::ScriptedInStream in;
    in.arrive(
        Bytes{uint8_t(c.bits >> 24), uint8_t(c.bits >> 16), uint8_t(c.bits >> 8), uint8_t(c.bits)});
    crypto::RsaPublicKey key;
    if (c.accepted) {
      // An accepted length only means the read waits, because the numbers have not arrived.
      EXPECT_FALSE(key.readPublicKey(in)) << "waits for the numbers";
    } else {
      EXPECT_EQ("Unsupported RSA key length", messageOf([&] { key.readPublicKey(in); }));
    }
  }
}

TEST(RsaKeyRead, A512BitKeyIsAccepted) {
  const Bytes form = cryptotest::opensslPublicForm(cryptotest::opensslKey(512));
  rdr::MemInStream in(form.data(), form.size());
  crypto::RsaPublicKey key;
  ASSERT_TRUE(key.readPublicKey(in));
  EXPECT_EQ(512, key.getKeyLength());
}

TEST(RsaKeyStored, EveryTruncationIsTheCorruptKeyError) {
  const Bytes form = cryptotest::opensslPrivateForm(cryptotest::opensslKey(512));
  // Every prefix, including the empty one, must give the corrupt-key message and no key.
  for (size_t length = 0; length < form.size(); ++length) {
    crypto::RsaPrivateKey key;
    EXPECT_EQ("The RSA keys that were supplied by the viewer application appear to be corrupt",
              messageOf([&] { key.readStoredKey(form.data(), length); }))
        << "length " << length;
    EXPECT_FALSE(key.hasKey());
  }
}

TEST(RsaKeyStored, UnsupportedLengthIsCorruptAndTrailingBytesAreIgnored) {
  Bytes form = cryptotest::opensslPrivateForm(cryptotest::opensslKey(512));
  crypto::RsaPrivateKey key;
  Bytes longer = form;
  longer.push_back(0x55);
  // One extra byte after the form is ignored: writing the key back gives the form without it.
  key.readStoredKey(longer.data(), longer.size());
  EXPECT_EQ(form, privateForm(key));

  // Sets the top byte of the length field, putting the announced length far above 16384.
  form[0] = 0xff;
  EXPECT_THROW(key.readStoredKey(form.data(), form.size()), crypto::CorruptKeyException);
  EXPECT_FALSE(key.hasKey());
}

TEST(RsaKeyCrypt, OurEncryptionDecryptsWithOpenSslAndTheReverse) {
  EVP_PKEY* reference = cryptotest::opensslKey(kBits);
  crypto::RsaPrivateKey pair = opensslPair(reference);
  crypto::RsaPublicKey pub;
  pub.copyPublicKey(pair);
  const Bytes nonce(32, 0x5a);

  rdr::MemOutStream out;
  pub.encrypt(out, nonce.data(), nonce.size());
  const Bytes framed = bytesOf(out);
  // A 2-byte length 0x0080 (128) followed by the 128-byte block.
  ASSERT_EQ(130u, framed.size());
  EXPECT_EQ((Bytes{0x00, 0x80}), Bytes(framed.begin(), framed.begin() + 2));
  // OpenSSL decrypts the block that follows the 2-byte length.
  EXPECT_EQ(nonce, cryptotest::opensslDecrypt(reference, framed.data() + 2, framed.size() - 2));

  // The opposite direction: an OpenSSL block framed with the same 00 80 prefix.
  Bytes theirs{0x00, 0x80};
  const Bytes block = cryptotest::opensslEncrypt(reference, nonce);
  theirs.insert(theirs.end(), block.begin(), block.end());
  rdr::MemInStream in(theirs.data(), theirs.size());
  crypto::WipedBytes plain;
  ASSERT_TRUE(pair.decrypt(in, plain));
  EXPECT_EQ(nonce, Bytes(plain.data(), plain.data() + plain.length()));
}

TEST(RsaKeyCrypt, SignedDataIsRecoveredByThePublicKey) {
  const crypto::RsaPrivateKey& pair = generatedKey();
  crypto::RsaPublicKey pub;
  pub.copyPublicKey(pair);
  const Bytes data{'h', 'e', 'l', 'l', 'o'};
  rdr::MemOutStream out;
  // sign writes a framed block that verify with the public half turns back into the data.
  pair.sign(out, data.data(), data.size());
  const Bytes framed = bytesOf(out);
  rdr::MemInStream in(framed.data(), framed.size());
  crypto::WipedBytes recovered;
  ASSERT_TRUE(pub.verify(in, recovered));
  EXPECT_EQ(data, Bytes(recovered.data(), recovered.data() + recovered.length()));
}

TEST(RsaKeyCrypt, BlockArrivesAtEveryByteBoundary) {
  EVP_PKEY* reference = cryptotest::opensslKey(kBits);
  crypto::RsaPrivateKey pair = opensslPair(reference);
  const Bytes nonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Bytes input{0x00, 0x80};
  const Bytes block = cryptotest::opensslEncrypt(reference, nonce);
  input.insert(input.end(), block.begin(), block.end());
  auto run = [&](const support::Plan& plan) {
    support::ScriptedInStream in;
    crypto::WipedBytes plain;
    const bool done = support::feedInChunks(
        in, input, plan, [&](rdr::InStream& s) { return pair.decrypt(s, plain); });
    return done ? Bytes(plain.data(), plain.data() + plain.length()) : Bytes();
  };
  // One chunk holding the whole input gives the nonce, and so must every split.
  EXPECT_EQ(nonce, run({input.size()}));
  support::expectSameForEverySplit(support::everySplit(input.size()), run);
}

TEST(RsaKeyCrypt, BadBlocksAreRefused) {
  crypto::RsaPrivateKey pair = opensslPair(cryptotest::opensslKey(kBits));
  struct Case {
    const char* name;
    Bytes input;
    std::string message;
  } cases[] = {
      {"length one short",
       [] {
         // Announces 127 and supplies 127 bytes, so the refusal comes from the length, not from
         // missing data.
         Bytes b{0x00, 0x7f};
         b.resize(2 + 127, 0x11);
         return b;
       }(),
       "RSA decrypt/check error: bad length 127 (should be 128)"},
      {"length one long", Bytes{0x00, 0x81},
       "RSA decrypt/check error: bad length 129 (should be 128)"},
      {"not a PKCS#1 block",
       [] {
         // Right length, but 128 bytes of 0x11 are not a valid padded block.
         Bytes b{0x00, 0x80};
         b.resize(2 + 128, 0x11);
         return b;
       }(),
       "RSA decrypt/check error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScriptedInStream in;
    in.arrive(c.input);
    crypto::WipedBytes plain;
    const std::string message = messageOf([&] { pair.decrypt(in, plain); });
    // Only the prefix is compared, since the rest of the message varies.
    EXPECT_EQ(c.message, message.substr(0, c.message.size()));
  }
  // The key still works after refusing a block.
  const Bytes nonce(16, 0x33);
  Bytes good{0x00, 0x80};
  // opensslKey caches by size, so this is the same pair that `pair` was read from.
  const Bytes block = cryptotest::opensslEncrypt(cryptotest::opensslKey(kBits), nonce);
  good.insert(good.end(), block.begin(), block.end());
  rdr::MemInStream in(good.data(), good.size());
  crypto::WipedBytes plain;
  ASSERT_TRUE(pair.decrypt(in, plain));
  EXPECT_EQ(16u, plain.length());
}

TEST(RsaKeyCrypt, EncryptingMoreThanTheKeyCanHoldFails) {
  crypto::RsaPublicKey pub;
  pub.copyPublicKey(generatedKey());
  // PKCS#1 v1.5 padding takes at least 11 bytes, so a 128-byte key holds at most 117; 118 is one
  // too many.
  const Bytes tooLong(128 - 10, 0x01);
  rdr::MemOutStream out;
  const std::string message = messageOf([&] { pub.encrypt(out, tooLong.data(), tooLong.size()); });
  EXPECT_EQ("RSA encrypt/sign error: ", message.substr(0, 24));
  // A failed encryption writes nothing to the stream.
  EXPECT_EQ(0, out.length());
}

TEST(RsaKeyCheck, MismatchedPairIsRefused) {
  crypto::RsaPrivateKey pair = opensslPair(cryptotest::opensslKey(kBits));
  crypto::RsaPublicKey other;
  other.copyPublicKey(generatedKey());
  // A different key of the same size is refused.
  EXPECT_EQ("RSA keys do not match", messageOf([&] { pair.checkKeysMatch(other); }));
  crypto::RsaPublicKey small;
  small.copyPublicKey(opensslPair(cryptotest::opensslKey(512)));
  // A key of a different size is also refused with the same message.
  EXPECT_EQ("RSA keys do not match", messageOf([&] { pair.checkKeysMatch(small); }));
  // Without an argument, the pair is checked against itself and passes.
  pair.checkKeysMatch();
}

TEST(KeyDigest, IsSha1OfThePublicForm) {
  EVP_PKEY* reference = cryptotest::opensslKey(kBits);
  crypto::RsaPrivateKey pair = opensslPair(reference);
  const Bytes form = cryptotest::opensslPublicForm(reference);
  crypto::DigestResult fromKey = crypto::keyDigest(pair);
  crypto::DigestResult fromBytes = crypto::digestBytes(form.data(), form.size());
  // SHA-1 gives 20 bytes, and the digest of the key equals the digest of its OpenSSL public form.
  ASSERT_EQ(20, fromKey.digestLength);
  EXPECT_EQ(0, memcmp(fromKey.digest, fromBytes.digest, 20));
  EXPECT_STREQ(fromBytes.text, fromKey.text);
  // The text form of the digest is 23 characters long.
  EXPECT_EQ(23u, strlen(fromKey.text));
}

}  // namespace
