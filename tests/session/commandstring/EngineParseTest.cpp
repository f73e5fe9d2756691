// The builder's strings as the engine reads them: with v=1, a bearer type and
// values in the engine's character set they parse, and every field reads
// back as written (base64url ones decoded to their bytes).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "commandstring/QovCommandStringBuilder.h"
#include "viewersdk/commandstring/CommandString.h"

namespace {

using viewer::QovCommandStringBuilder;

// Reads a base64url field back as bytes. EXPECT rather than ASSERT is used because the helper
// returns a value, so a missing field fails the test and yields whatever bytes holds.
std::vector<uint8_t> binaryField(const qovviewersdk::CommandString& parsed, const char* name) {
  crypto::WipedBytes bytes;
  EXPECT_TRUE(parsed.getBinaryField(name, bytes)) << name;
  return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.length());
}

TEST(EngineParse, EveryFieldReadsBack) {
  // The two leading bytes turn into base64 characters that base64url writes differently; the rest
  // is plain text.
  const std::string address = std::string("\xFB\xFF", 2) + "host:5901";
  const std::vector<uint8_t> key = {0, 1, 0xFB, 0xFF, 0x80};
  QovCommandStringBuilder builder;
  builder.setVersion(1);
  builder.setType("NACL_TCP");
  // Base64 encoding makes the builder also write ae=base64, which is checked below.
  builder.setAddress(address, QovCommandStringBuilder::Base64);
  builder.setPort(5900);
  builder.setPassword("pass$word");
  builder.setId("id-1.2");
  builder.setS("(s)*!'+");
  builder.setCustomField("Ab", "x");
  builder.setCustomField("zz", key);

  qovviewersdk::CommandString parsed;
  ASSERT_TRUE(parsed.parse(builder.toString().c_str())) << builder.toString();
  EXPECT_STREQ(parsed.getField("v"), "1");
  EXPECT_STREQ(parsed.getType(), "NACL_TCP");
  EXPECT_STREQ(parsed.getField("ae"), "base64");
  EXPECT_EQ(binaryField(parsed, "a"), std::vector<uint8_t>(address.begin(), address.end()));
  EXPECT_STREQ(parsed.getField("p"), "5900");
  EXPECT_STREQ(parsed.getField("password"), "pass$word");
  EXPECT_STREQ(parsed.getField("id"), "id-1.2");
  EXPECT_STREQ(parsed.getField("s"), "(s)*!'+");
  EXPECT_STREQ(parsed.getField("Ab"), "x");
  EXPECT_EQ(binaryField(parsed, "zz"), key);
  // The count shows that no field beyond those the builder wrote appears in the parsed string.
  EXPECT_EQ(parsed.fieldCount(), 10u);
}

TEST(EngineParse, Base64UrlOfEveryShortLength) {
  const std::vector<uint8_t> bytes = {0xFB, 0xFF, 0x00, 0x7F, 0x80};
  // Lengths 1 to 5 leave 1, 2, 0, 1 and 2 bytes over a multiple of three, so every padding case is
  // read back, with zero and high-bit bytes among them.
  for (std::size_t n = 1; n <= bytes.size(); ++n) {
    const std::vector<uint8_t> value(bytes.begin(), bytes.begin() + n);
    QovCommandStringBuilder builder;
    builder.setVersion(1);
    builder.setType("PIPE");
    builder.setCustomField("k", value);
    qovviewersdk::CommandString parsed;
    ASSERT_TRUE(parsed.parse(builder.toString().c_str())) << builder.toString();
    EXPECT_EQ(binaryField(parsed, "k"), value) << n;
  }
}

}  // namespace
