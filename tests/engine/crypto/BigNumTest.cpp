// Big numbers to and from the fixed (F) and variable (V) fields: exact
// bytes, overflow refusals, and resumable reads that give the same number
// however the field arrives.
#include "crypto/BigNum.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "crypto/WipedBytes.h"
#include "rdr/MemOutStream.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rdr/Splits.h"

namespace {

using support::Bytes;

// BN_clear_free clears the number's memory before freeing it.
struct BnFree {
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

BnPtr fromWord(unsigned long word) {
  BnPtr n(BN_new());
  BN_set_word(n.get(), word);
  return n;
}

BnPtr fromBytes(const Bytes& bytes) {
  // BN_bin2bn reads the bytes as a big-endian unsigned number.
  return BnPtr(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

Bytes written(const std::function<void(rdr::OutStream&)>& write) {
  rdr::MemOutStream out;
  write(out);
  return Bytes(out.data(), out.data() + out.length());
}

Bytes patternBytes(size_t length) {
  Bytes b(length);
  // Values wrap modulo 256; i = 37 gives 260, stored as 4. The first byte is 1, so the number
  // keeps its full length when converted back.
  for (size_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

TEST(BigNumWriteF, WritesExactlyLenBytesLeftFilledWithZeros) {
  struct Case {
    unsigned long value;
    size_t len;
    Bytes expected;
  } cases[] = {
      {65537, 3, {0x01, 0x00, 0x01}},
      {65537, 5, {0x00, 0x00, 0x01, 0x00, 0x01}},
      {0, 2, {0x00, 0x00}},
      {0, 0, {}},
      {255, 1, {0xff}},
  };
  // 65537 fills exactly 3 bytes as 01 00 01, a 5-byte field puts two zeros in front, and zero in a
  // 0-byte field writes nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.len));
    BnPtr n = fromWord(c.value);
    EXPECT_EQ(c.expected,
              written([&](rdr::OutStream& out) { crypto::bigNumWriteF(out, n.get(), c.len); }));
  }
}

TEST(BigNumWriteF, NumberLongerThanFieldOverflows) {
  BnPtr n = fromWord(65537);
  rdr::MemOutStream out;
  try {
    crypto::bigNumWriteF(out, n.get(), 2);
    FAIL() << "no overflow";
  } catch (crypto::BigNumOverflow& e) {
    EXPECT_STREQ("bigNumWriteF overflow", e.what());
  }
  // The refused write must leave the stream empty.
  EXPECT_EQ(0, out.length());
}

// The output is a 2-byte big-endian length and then the number: 65537 needs 3 bytes, so min 0
// gives length 3, and min 4 pads it to 4 with one leading zero; max 2 is too small and throws,
// with the text checked below.
TEST(BigNumWriteV, LengthIsRaisedToMinAndTheNumberMustFitMax) {
  BnPtr n = fromWord(65537);
  EXPECT_EQ((Bytes{0x00, 0x03, 0x01, 0x00, 0x01}),
            written([&](rdr::OutStream& out) { crypto::bigNumWriteV(out, n.get(), 0, 10); }));
  EXPECT_EQ((Bytes{0x00, 0x04, 0x00, 0x01, 0x00, 0x01}),
            written([&](rdr::OutStream& out) { crypto::bigNumWriteV(out, n.get(), 4, 10); }));
  rdr::MemOutStream out;
  try {
    crypto::bigNumWriteV(out, n.get(), 0, 2);
    FAIL() << "no overflow";
  } catch (crypto::BigNumOverflow& e) {
    EXPECT_STREQ("bigNumWriteF overflow", e.what());
  }
  EXPECT_EQ(0, out.length()) << "nothing partial is written";
}

// Reads one field per attempt; the result is the number's bytes.
Bytes readFieldSplit(const Bytes& input, const support::Plan& plan, bool variable) {
  support::ScriptedInStream in;
  rdr::ByteReader reader;
  crypto::WipedBytes scratch;
  BIGNUM* slot = nullptr;
  // The lambda makes one read attempt per arrival; a fixed field is read as the whole input's
  // length, and a variable field is allowed up to 300 bytes.
  const bool done = support::feedInChunks(in, input, plan, [&](rdr::InStream& s) {
    return variable ? crypto::bigNumReadV(s, &slot, reader, 300)
                    : crypto::bigNumReadF(s, &slot, input.size(), reader, &scratch, true);
  });
  // holder takes ownership of whatever was read, so the number is freed on every return path.
  BnPtr holder(slot);
  // An incomplete read returns a fixed two-byte value, so the comparison in the caller fails.
  if (!done || slot == nullptr) return Bytes{0xde, 0xad};
  // BN_num_bytes drops leading zero bytes; this works here because every test field starts with a
  // non-zero byte.
  Bytes out(static_cast<size_t>(BN_num_bytes(slot)));
  BN_bn2bin(slot, out.data());
  return out;
}

TEST(BigNumReadF, GivesTheSameNumberForEverySplit) {
  const Bytes field = patternBytes(40);
  EXPECT_EQ(field, readFieldSplit(field, {field.size()}, false));
  support::expectSameForEverySplit(support::everySplit(field.size()), [&](const support::Plan& p) {
    return readFieldSplit(field, p, false);
  });
}

TEST(BigNumReadF, FieldInHundredBytePiecesCompletesOnTheThirdCall) {
  const Bytes field = patternBytes(256);
  support::ScriptedInStream in({Bytes(field.begin(), field.begin() + 100),
                                Bytes(field.begin() + 100, field.begin() + 200),
                                Bytes(field.begin() + 200, field.end())});
  rdr::ByteReader reader;
  BIGNUM* slot = nullptr;
  std::vector<bool> results;
  while (in.arriveNext()) results.push_back(crypto::bigNumReadF(in, &slot, 256, reader));
  BnPtr holder(slot);
  EXPECT_EQ((std::vector<bool>{false, false, true}), results);
  ASSERT_NE(nullptr, slot);
  Bytes out(256);
  BN_bn2binpad(slot, out.data(), 256);
  EXPECT_EQ(field, out);
  // A finished read leaves the reader idle, ready for the next field.
  EXPECT_FALSE(reader.isBusy());
}

TEST(BigNumReadF, AFilledSlotIsSkippedWithoutReading) {
  support::ScriptedInStream in;
  in.arrive(Bytes{1, 2, 3});
  rdr::ByteReader reader;
  BnPtr existing = fromWord(7);
  BIGNUM* slot = existing.get();
  // A slot that already holds a number returns true at once, and all 3 bytes stay unread in the
  // stream.
  EXPECT_TRUE(crypto::bigNumReadF(in, &slot, 3, reader));
  EXPECT_EQ(existing.get(), slot);
  EXPECT_EQ(3u, in.avail() + in.pending());
}

TEST(BigNumReadV, GivesTheSameNumberForEverySplit) {
  // The two-byte length prefix 0x0021 announces a 33-byte field.
  Bytes input{0x00, 0x21};
  const Bytes field = patternBytes(0x21);
  input.insert(input.end(), field.begin(), field.end());
  EXPECT_EQ(field, readFieldSplit(input, {input.size()}, true));
  support::expectSameForEverySplit(support::everySplit(input.size()), [&](const support::Plan& p) {
    return readFieldSplit(input, p, true);
  });
}

TEST(BigNumReadV, LengthAboveMaxOverflowsBeforeReadingTheField) {
  support::ScriptedInStream in;
  // The prefix announces 5 bytes against a maximum of 4, so the read throws before any field bytes
  // are needed; the slot stays null and the reader idle.
  in.arrive(Bytes{0x00, 0x05});
  rdr::ByteReader reader;
  BIGNUM* slot = nullptr;
  try {
    crypto::bigNumReadV(in, &slot, reader, 4);
    FAIL() << "no overflow";
  } catch (crypto::BigNumOverflow& e) {
    EXPECT_STREQ("bigNumReadV overflow", e.what());
  }
  EXPECT_EQ(nullptr, slot);
  EXPECT_FALSE(reader.isBusy());
}

TEST(BigNumReadV, RoundTripsWhatBigNumWriteVWrote) {
  BnPtr n = fromBytes(patternBytes(17));
  const Bytes bytes =
      written([&](rdr::OutStream& out) { crypto::bigNumWriteV(out, n.get(), 20, 64); });
  // 17 bytes padded to the minimum of 20, plus the 2-byte length, give 22.
  ASSERT_EQ(22u, bytes.size());
  support::ScriptedInStream in;
  in.arrive(bytes);
  rdr::ByteReader reader;
  BIGNUM* slot = nullptr;
  ASSERT_TRUE(crypto::bigNumReadV(in, &slot, reader, 64));
  BnPtr holder(slot);
  // BN_cmp returns 0 for equal values; the padding zeros do not change the number.
  EXPECT_EQ(0, BN_cmp(n.get(), slot));
}

}  // namespace
