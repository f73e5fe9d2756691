// Encoding and security-type names, the encoding relations, and the rules a
// security type derives from its number.
#include <gtest/gtest.h>

#include <string>

#include "rfb/EncodingNames.h"
#include "rfb/protocol/CSecurity.h"

namespace {

// Each row is checked both ways, number to name and name back to number, so the table pins a
// one-to-one mapping; the bracketed third-party names round-trip too, e.g. 7 gives "[3rd-party
// Tight]" and that exact string gives 7 back.
TEST(EncodingNames, EveryEncodingHasItsName) {
  const struct {
    int number;
    const char* name;
  } table[] = {
      {0, "Raw"},
      {1, "CopyRect"},
      {2, "RRE"},
      {5, "Hextile"},
      {6, "Zlib"},
      {15, "TRLE"},
      {16, "ZRLE"},
      {21, "JPEG"},
      {22, "JRLE"},
      {-525, "SLRLE"},
      {-239, "Cursor"},
      {-311, "CursorWithAlpha"},
      {-223, "DesktopSize"},
      {-523, "TerminalMode"},
      {-524, "TerminalModeContextInformation"},
      {7, "[3rd-party Tight]"},
      {8, "[3rd-party Zlibhex]"},
      {17, "[3rd-party HitachiZYWRLE]"},
  };
  for (const auto& e : table) {
    EXPECT_STREQ(rfb::encodingName(e.number), e.name);
    EXPECT_EQ(rfb::encodingNum(e.name), e.number);
  }
}

// Name lookup ignores case but must match a whole name. A prefix ("ZRL"), a longer string
// ("ZRLEX"), an empty string and null all give -1. Numbers without an entry (3, -224) give null
// rather than a placeholder.
TEST(EncodingNames, LookupsIgnoreCaseAndMissesAreMarked) {
  EXPECT_EQ(rfb::encodingNum("zrle"), 16);
  EXPECT_EQ(rfb::encodingNum("cUrSoRwItHaLpHa"), -311);
  EXPECT_EQ(rfb::encodingNum("ZRL"), -1);
  EXPECT_EQ(rfb::encodingNum("ZRLEX"), -1);
  EXPECT_EQ(rfb::encodingNum(""), -1);
  EXPECT_EQ(rfb::encodingNum(nullptr), -1);
  EXPECT_EQ(rfb::encodingName(3), nullptr);
  EXPECT_EQ(rfb::encodingName(-224), nullptr);
}

TEST(EncodingNames, EquivalentAndLossyEncodings) {
  // Equivalence is reflexive for any encoding, and the pairs 5/15 and 16/22 hold in both
  // directions. 5/16 and 15/22 being false shows that the two pairs stay separate groups.
  for (int e : {0, 1, 5, 16, -239}) EXPECT_TRUE(rfb::encodingsEquivalent(e, e));
  EXPECT_TRUE(rfb::encodingsEquivalent(5, 15));
  EXPECT_TRUE(rfb::encodingsEquivalent(15, 5));
  EXPECT_TRUE(rfb::encodingsEquivalent(16, 22));
  EXPECT_TRUE(rfb::encodingsEquivalent(22, 16));
  EXPECT_FALSE(rfb::encodingsEquivalent(5, 16));
  EXPECT_FALSE(rfb::encodingsEquivalent(15, 22));
  EXPECT_FALSE(rfb::encodingsEquivalent(0, 6));

  // The sweep from -600 to 299 covers every number in the name table, so it proves that exactly
  // 17, 21 and 22 are lossy. Streaming `e` labels any failing case.
  for (int e = -600; e < 300; ++e)
    EXPECT_EQ(rfb::encodingIsLossy(e), e == 17 || e == 21 || e == 22) << e;
}

// Unlike encodings, an unknown security type gets the placeholder "[unknown secType]", and an
// unknown name maps to 0 rather than -1.
TEST(SecTypeNames, EveryTypeHasItsName) {
  const struct {
    int number;
    const char* name;
  } table[] = {
      {1, "None"},      {2, "QovAuth"},     {5, "RA2_128"},   {6, "RA2ne_128"},   {7, "SSPI"},
      {8, "SSPIne"},    {9, "Ticket"},      {10, "Ticketne"}, {11, "SSO_128"},    {12, "SSOne_128"},
      {3, "S3"},        {4, "S3ne"},        {15, "KvmMgmt"},  {13, "RA2Rev"},     {14, "RA2Revne"},
      {129, "RA2_256"}, {130, "RA2ne_256"}, {131, "SSO_256"}, {132, "SSOne_256"},
  };
  for (const auto& e : table) {
    EXPECT_STREQ(rfb::secTypeName(e.number), e.name);
    EXPECT_EQ(rfb::secTypeNum(e.name), e.number);
  }
  EXPECT_EQ(rfb::secTypeNum("ra2rev"), 13);
  // Matching is whole-name: "RA2" begins several names and still gives 0.
  EXPECT_EQ(rfb::secTypeNum("RA2"), 0);
  EXPECT_EQ(rfb::secTypeNum(nullptr), 0);
  EXPECT_STREQ(rfb::secTypeName(0), "[unknown secType]");
  EXPECT_STREQ(rfb::secTypeName(192), "[unknown secType]");
}

// Odd types in 3..15 and 129..132 encrypt: 128-bit keys below, 256 above.
TEST(SecTypeNames, EncryptionFollowsTheNumbering) {
  // The range -1..259 reaches past both bands on each side, so the bounds 3, 15, 129 and 132 are
  // all checked. Example: 13 is in the low band and odd, so it is encrypted with "128-bit AES
  // encryption" and 128 bits. 14 is even, so it is unencrypted, yet it still reports 128 bits,
  // because the expected key bits depend only on the band.
  for (int type = -1; type < 260; ++type) {
    const bool low = type >= 3 && type <= 15;
    const bool high = type >= 129 && type <= 132;
    const bool encrypted = (low || high) && type % 2 == 1;
    EXPECT_EQ(rfb::secTypeIsEncrypted(type), encrypted) << type;
    EXPECT_STREQ(rfb::secTypeEncryptionName(type), !encrypted ? "no encryption"
                                                   : low      ? "128-bit AES encryption"
                                                              : "256-bit AES encryption")
        << type;
    EXPECT_EQ(rfb::secTypeKeyBits(type), low ? 128 : high ? 256 : 0) << type;
  }
}

// A CSecurity whose message handling succeeds at once, so the tests see only what the base class
// derives from the type number.
class FixedSecurity : public rfb::CSecurity {
 public:
  explicit FixedSecurity(int type, bool* destroyed = nullptr)
      : rfb::CSecurity(type), destroyed_(destroyed) {}
  // Setting the flag here shows that deletion reached the derived destructor.
  ~FixedSecurity() override {
    if (destroyed_) *destroyed_ = true;
  }
  bool processMsg(rfb::CConnection*) override { return true; }

 private:
  bool* const destroyed_;
};

// Through the object, encryption follows the parity rule: 6 and 14 are unencrypted. Type 192,
// outside both bands, is unencrypted as well.
TEST(Security, PropertiesComeFromTheTypeNumber) {
  for (int type : {5, 13, 129}) EXPECT_TRUE(FixedSecurity(type).isEncrypted()) << type;
  for (int type : {6, 14, 130, 1, 2, 192}) EXPECT_FALSE(FixedSecurity(type).isEncrypted()) << type;
  for (int type : {5, 6, 13, 14}) EXPECT_EQ(rfb::secTypeKeyBits(type), 128) << type;
  for (int type : {129, 130}) EXPECT_EQ(rfb::secTypeKeyBits(type), 256) << type;
  for (int type : {1, 2}) EXPECT_EQ(rfb::secTypeKeyBits(type), 0) << type;
  EXPECT_STREQ(FixedSecurity(129).getDescription(), "256-bit AES encryption");
  EXPECT_STREQ(FixedSecurity(5).getDescription(), "128-bit AES encryption");
  EXPECT_STREQ(FixedSecurity(6).getDescription(), "no encryption");
  EXPECT_EQ(FixedSecurity(13).getType(), 13);
}

TEST(Security, DestroyDeletesThroughTheVirtualDestructorAndIgnoresNull) {
  bool destroyed = false;
  // destroy receives the object as a base pointer, so `destroyed` turns true only if the virtual
  // destructor dispatched to FixedSecurity.
  rfb::Security::destroy(new FixedSecurity(1, &destroyed));
  EXPECT_TRUE(destroyed);
  rfb::Security::destroy(nullptr);
}

}  // namespace
