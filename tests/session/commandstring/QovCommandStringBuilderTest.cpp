/*
 * Checks the base64url encoder and QovCommandStringBuilder against tables of literal expected
 * strings. Each builder case starts from a fresh builder, runs a lambda of setter calls, then
 * compares toString with the text. Fixed fields come after the "qovcmd:" prefix in one order (v,
 * t, a, ae, p, password, id, s). Custom fields follow, sorted by name bytes, all separated by ';'.
 * A ';' in any value, a ';' or '=' in a custom name, or a custom name equal to a fixed key throws
 * util::Exception and leaves the builder unchanged. An empty custom name or value, or a bad
 * encoding, fails an assertion instead.
 */
#include "commandstring/QovCommandStringBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commandstring/Base64Url.h"
#include "commandstring/DirectCommandStringProvider.h"
#include "util/Exception.h"

namespace {

using viewer::QovCommandStringBuilder;

// The rows cover zero to five input bytes, so one leftover byte is padded with "==" and two with
// "=". The 0xFB, 0xEF, 0xBE and 0xFF rows force the sextets 62 and 63, which base64url writes as
// '-' and '_' where plain base64 uses '+' and '/'.
TEST(Base64Url, Table) {
  const struct {
    std::vector<uint8_t> bytes;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{'f'}, "Zg=="},
      {{'f', 'o'}, "Zm8="},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{'f', 'o', 'o', 'b'}, "Zm9vYg=="},
      {{'f', 'o', 'o', 'b', 'a'}, "Zm9vYmE="},
      {{0xFB, 0xFF}, "-_8="},
      {{0xFB, 0xEF, 0xBE}, "----"},
      {{0xFF, 0xFF, 0xFF}, "____"},
      {{0x00, 0x00, 0x00}, "AAAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(viewer::base64UrlEncode(c.bytes.data(), c.bytes.size()), c.text) << c.text;
  }
}

TEST(QovCommandStringBuilder, Strings) {
  const struct {
    const char* label;
    std::function<void(QovCommandStringBuilder&)> build;
    const char* expected;
  } cases[] = {
      {"nothing set", [](QovCommandStringBuilder&) {}, "qovcmd:"},
      {"port only", [](QovCommandStringBuilder& b) { b.setPort(5900); }, "qovcmd:p=5900"},
      {"plain address",
       [](QovCommandStringBuilder& b) { b.setAddress("host", QovCommandStringBuilder::Plain); },
       "qovcmd:a=host;ae=plain"},
      {"the application's string",
       [](QovCommandStringBuilder& b) {
         b.setVersion(1);
         b.setType("NACL_TCP");
         // With Base64 the address is written encoded and followed by ae=base64; with Plain it is
         // written as given, followed by ae=plain.
         b.setAddress("10.0.0.1", QovCommandStringBuilder::Base64);
         b.setPort(5900);
       },
       "qovcmd:v=1;t=NACL_TCP;a=MTAuMC4wLjE=;ae=base64;p=5900"},
      {"fixed fields in their order whatever the calls' order",
       [](QovCommandStringBuilder& b) {
         // The setters are called in the reverse of the output order, so the expected text shows
         // that the builder fixes the order, not the calls.
         b.setS("s1");
         b.setId("id1");
         b.setPassword("pw");
         // A negative port is written as it stands, so this setter applies no range check.
         b.setPort(-1);
         b.setAddress("h", QovCommandStringBuilder::Plain);
         b.setType("T");
         b.setVersion(0);
       },
       "qovcmd:v=0;t=T;a=h;ae=plain;p=-1;password=pw;id=id1;s=s1"},
      {"empty texts are absent, numbers present once set",
       [](QovCommandStringBuilder& b) {
         // An empty type or id leaves the field unset, so no "t=" or "id=" appears. The int port
         // counts as set even at zero.
         b.setType("");
         b.setId("");
         b.setPort(0);
       },
       "qovcmd:p=0"},
      {"a later setter replaces",
       [](QovCommandStringBuilder& b) {
         b.setType("A");
         b.setType("B");
         // The second setAddress replaces the encoding as well as the text, so ae follows the last
         // call.
         b.setAddress("x", QovCommandStringBuilder::Base64);
         b.setAddress("y", QovCommandStringBuilder::Plain);
       },
       "qovcmd:t=B;a=y;ae=plain"},
      {"custom names in byte order, first value kept",
       [](QovCommandStringBuilder& b) {
         b.setVersion(1);
         // Names sort by raw bytes: 'A' (0x41) comes before 'z' (0x7A), and the name starting with
         // byte 0xC3 comes after both. The repeated "zz" is ignored, so its first value 1 stays.
         b.setCustomField("zz", "1");
         b.setCustomField("Ab", "2");
         b.setCustomField("\xC3\xA9", "3");
         b.setCustomField("zz", "4");
       },
       "qovcmd:v=1;Ab=2;zz=1;\xC3\xA9=3"},
      {"custom bytes in base64url",
       [](QovCommandStringBuilder& b) {
         // Byte values are written through base64url, giving the same text as the table row for
         // 0xFB, 0xFF.
         b.setCustomField("k", std::vector<uint8_t>{0xFB, 0xFF});
       },
       "qovcmd:k=-_8="},
      {"'=' inside a value is written unchanged",
       [](QovCommandStringBuilder& b) { b.setId("a=b"); }, "qovcmd:id=a=b"},
  };
  for (const auto& c : cases) {
    QovCommandStringBuilder builder;
    c.build(builder);
    EXPECT_EQ(builder.toString(), c.expected) << c.label;
    // A second toString must match the first, so building the string neither consumes nor alters
    // the fields.
    EXPECT_EQ(builder.toString(), c.expected) << c.label << " (toString changes nothing)";
  }
}

// A value or name that would split into fields of its own is refused,
// naming the setter, and the builder keeps what it had.
TEST(QovCommandStringBuilder, SeparatorsRefused) {
  const struct {
    const char* setter;
    std::function<void(QovCommandStringBuilder&)> call;
  } cases[] = {
      {"setType", [](QovCommandStringBuilder& b) { b.setType("NACL;p=1"); }},
      {"setAddress",
       [](QovCommandStringBuilder& b) { b.setAddress("h;p=1", QovCommandStringBuilder::Plain); }},
      {"setPassword", [](QovCommandStringBuilder& b) { b.setPassword("pw;t=X"); }},
      {"setId", [](QovCommandStringBuilder& b) { b.setId(";"); }},
      {"setS", [](QovCommandStringBuilder& b) { b.setS("x;"); }},
      {"setCustomField", [](QovCommandStringBuilder& b) { b.setCustomField("k", "a;b"); }},
      {"setCustomField", [](QovCommandStringBuilder& b) { b.setCustomField("k=v", "1"); }},
      {"setCustomField", [](QovCommandStringBuilder& b) { b.setCustomField("k;", "1"); }},
      {"setCustomField", [](QovCommandStringBuilder& b) { b.setCustomField("t", "1"); }},
      {"setCustomField", [](QovCommandStringBuilder& b) { b.setCustomField("password", "1"); }},
      {"setCustomField",
       [](QovCommandStringBuilder& b) { b.setCustomField("ae", std::vector<uint8_t>{1}); }},
  };
  // Every case starts from a builder holding all fixed fields plus one custom field, so any
  // partial write by a refused call would change the string compared at the end.
  for (const auto& c : cases) {
    QovCommandStringBuilder builder;
    builder.setVersion(1);
    builder.setType("OLD");
    builder.setAddress("host", QovCommandStringBuilder::Plain);
    builder.setPassword("old");
    builder.setId("old");
    builder.setS("old");
    builder.setCustomField("k", "old");
    const std::string before = builder.toString();
    try {
      c.call(builder);
      // Reaching here means the setter returned instead of throwing.
      ADD_FAILURE() << c.setter << " accepted";
    } catch (const util::Exception& e) {
      // getFunction must name the refusing setter, matched against the case's label.
      EXPECT_EQ(e.getFunction(), c.setter);
    }
    EXPECT_EQ(builder.toString(), before) << c.setter;
  }
}

// Contract breaches are assertions, not exceptions: the process dies, and the death message must
// contain the asserted expression. The cast makes an Encoding value that is neither Plain nor
// Base64.
TEST(QovCommandStringBuilder, ProgrammingErrorsStopTheModule) {
  QovCommandStringBuilder builder;
  EXPECT_DEATH(builder.setAddress("h", static_cast<QovCommandStringBuilder::Encoding>(2)),
               "\\(aEncoding == Plain\\) \\|\\| \\(aEncoding == Base64\\)");
  EXPECT_DEATH(builder.setCustomField("", "v"), "!aName.empty\\(\\)");
  EXPECT_DEATH(builder.setCustomField("n", ""), "!aValue.empty\\(\\)");
  EXPECT_DEATH(builder.setCustomField("", std::vector<uint8_t>{1}), "!aName.empty\\(\\)");
  EXPECT_DEATH(builder.setCustomField("n", std::vector<uint8_t>{}), "!aValue.empty\\(\\)");
}

// The provider ignores the handle and returns the string it was built with.
TEST(DirectCommandStringProvider, SameStringForEveryHandle) {
  viewer::DirectCommandStringProvider provider("qovcmd:v=1;t=NACL_TCP");
  EXPECT_EQ(provider.getCommandString(1), "qovcmd:v=1;t=NACL_TCP");
  EXPECT_EQ(provider.getCommandString(7), "qovcmd:v=1;t=NACL_TCP");
}

}  // namespace
