/*
 * Checks the command-string type: parsing prefixed, semicolon-separated name=value text, exact
 * field lookup, base64 field decoding, copies handed to a bearer through its allocator, and
 * building connect and listen strings. Parsed fields are compared as an ordered name-value list,
 * gathered through the name-iteration callback. A rejected parse must leave an object that already
 * held fields empty. Built strings without a literal IPv6 host are parsed back to show the builder
 * and parser agree.
 */
#include "viewersdk/commandstring/CommandString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bearers/loader/BearerContext.h"

namespace {

using qovviewersdk::CommandString;

using FieldList = std::vector<std::pair<std::string, std::string>>;

// Collects names in the order forEachFieldName reports them, so fieldsOf keeps the parse order.
class Names : public CommandString::FieldNameIterationCallback {
 public:
  void fieldName(const char* name) override { names.push_back(name); }
  std::vector<std::string> names;
};

FieldList fieldsOf(const CommandString& cs) {
  Names n;
  cs.forEachFieldName(n);
  FieldList fields;
  for (const std::string& name : n.names) fields.emplace_back(name, cs.getField(name.c_str()));
  return fields;
}

// The length is taken from the buffer rather than a NUL, so a zero byte in decoded data such as
// "+AAA" survives.
std::string bytesOf(const crypto::WipedBytes& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.length());
}

TEST(CommandStringParse, AcceptedTextsKeepTheirFieldsInOrder) {
  struct Case {
    const char* text;
    FieldList fields;
  };
  // Only the first '=' splits name from value ("k=a=b"). The name may be empty, names differ by
  // case ("T" beside "t"), and a 17-character bearer name is accepted.
  const Case cases[] = {
      {"qovcmd:v=1;t=NACL_TCP;a=aG9zdA;p=5900",
       {{"v", "1"}, {"t", "NACL_TCP"}, {"a", "aG9zdA"}, {"p", "5900"}}},
      {"qovcmd:v=1;t=A;x=", {{"v", "1"}, {"t", "A"}, {"x", ""}}},
      {"qovcmd:v=1;t=A;k=a=b", {{"v", "1"}, {"t", "A"}, {"k", "a=b"}}},
      {"qovcmd:v=1;t=A;=nameless", {{"v", "1"}, {"t", "A"}, {"", "nameless"}}},
      {"qovcmd:v=1;x=$-_.+!*'();t=B_0", {{"v", "1"}, {"x", "$-_.+!*'()"}, {"t", "B_0"}}},
      {"qovcmd:v=1;t=ABCDEFGHIJKLMNOPQ", {{"v", "1"}, {"t", "ABCDEFGHIJKLMNOPQ"}}},
      {"qovcmd:v=1;t=A;T=a", {{"v", "1"}, {"t", "A"}, {"T", "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CommandString cs;
    ASSERT_TRUE(cs.parse(c.text));
    EXPECT_EQ(c.fields, fieldsOf(cs));
  }
}

TEST(CommandStringParse, RejectedTextsLeaveNoFields) {
  const char* const cases[] = {
      "qovcmd:t=NACL_TCP;v=1",            // first field not v
      "qovcmd:v=2;t=A",                   // version
      "qovcmd:v=01;t=A",                  // version text
      "qovcmd:v=1;t=A;",                  // empty last field
      "qovcmd:v=1;;t=A",                  // empty field
      "qovcmd:v=1;t=A;t=B",               // duplicate
      "qovcmd:v=1;t=nacl",                // lower-case bearer
      "qovcmd:v=1;t=A;x=a%20b",           // '%'
      "qovcmd:v=1",                       // no "t"
      "QOVCMD:v=1;t=A",                   // prefix is case-sensitive
      "qovcmd:",                          // one empty field
      "qovcmd:v=1;t=",                    // empty bearer name
      "qovcmd:v=1;t=ABCDEFGHIJKLMNOPQR",  // 18 characters
      "qovcmd:v=1;t=A;flag",              // field without '='
      "qovcmd:v=1;t=A;x=a b",             // space
      "qovcmd:v=1;t=A;x=a/b",             // '/'
      "qovcmd:v=1;t=A;x=a,b",             // ','
      "qovcmd:v=1;t=A;x=\xc3\xa9",        // above 127
      "qovcmd:v=1;t=A-B",                 // '-' not in a bearer name
      "qovcmd v=1;t=A",                   // no prefix
      "",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    CommandString cs;
    // A successful parse first gives the object fields, so each rejection below must also clear
    // them.
    ASSERT_TRUE(cs.parse("qovcmd:v=1;t=OLD;x=1"));
    EXPECT_FALSE(cs.parse(text));
    EXPECT_EQ(0u, cs.fieldCount());
    EXPECT_EQ(nullptr, cs.getType());
    EXPECT_EQ(nullptr, cs.getField("x"));
  }
  CommandString cs;
  // Null text is rejected like any malformed text.
  EXPECT_FALSE(cs.parse(nullptr));
}

TEST(CommandStringFields, LookupIsExactAndCopiesAreIndependent) {
  CommandString cs;
  ASSERT_TRUE(cs.parse("qovcmd:v=1;t=PIPE;password=s3cret;Password=other"));
  EXPECT_STREQ("PIPE", cs.getType());
  EXPECT_STREQ("s3cret", cs.getField("password"));
  EXPECT_STREQ("other", cs.getField("Password"));
  EXPECT_EQ(nullptr, cs.getField("PASSWORD"));
  EXPECT_EQ(nullptr, cs.getField("pass"));
  EXPECT_EQ(nullptr, cs.getField(nullptr));

  CommandString copy(cs);
  CommandString assigned;
  assigned = cs;
  // The original is cleared after copying; the copies must still hold every field, so they share
  // nothing with it.
  cs.clear();
  EXPECT_EQ(0u, cs.fieldCount());
  EXPECT_EQ(nullptr, cs.getType());
  for (const CommandString* c : {&copy, &assigned}) {
    EXPECT_EQ((FieldList{{"v", "1"}, {"t", "PIPE"}, {"password", "s3cret"}, {"Password", "other"}}),
              fieldsOf(*c));
  }
}

TEST(CommandStringFields, Base64ValuesPaddedAndUrlSafe) {
  struct Case {
    const char* value;
    bool decodes;
    std::string bytes;
  };
  // Missing padding is added before decoding. URL-safe '-' and '_' stand for 62 and 63, so "-_-_"
  // gives the bits 111110 111111 111110 111111, which regroup to the bytes fb ff bf. The 3-byte
  // output starts non-empty, so a failed decode is shown to leave it empty.
  const Case cases[] = {
      {"aG9zdA", true, "host"},  // padded to 'aG9zdA=='
      {"aG9zdA==", true, "host"},
      {"aG9zdDE", true, "host1"},      // one '=' added
      {"aG9zdDEy", true, "host12"},    // a whole group
      {"-_-_", true, "\xfb\xff\xbf"},  // URL-safe
      {"+AAA", true, std::string("\xf8\x00\x00", 3)},
      {"", true, ""},
      {"a", false, ""},     // 'a===' has a pad too early
      {"aG9*", false, ""},  // '*' is no base64 character
      {"aG9.", false, ""},
      {"aG9zdA=", true, "host"},  // 7 characters, one pad added
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    CommandString cs;
    ASSERT_TRUE(cs.parse((std::string("qovcmd:v=1;t=A;b=") + c.value).c_str()));
    crypto::WipedBytes out(3);
    EXPECT_EQ(c.decodes, cs.getBinaryField("b", out));
    EXPECT_EQ(c.bytes, bytesOf(out));
  }
  CommandString cs;
  ASSERT_TRUE(cs.parse("qovcmd:v=1;t=A"));
  crypto::WipedBytes out;
  // An absent field reports false.
  EXPECT_FALSE(cs.getBinaryField("b", out));
}

// Records the blocks it hands out; can be told to fail.
class RecordingAllocator : public bearerloader::BearerContext {
 public:
  void* allocate(size_t size) override {
    // Every requested size is recorded, even when failing, so the tests can check the size asked
    // for.
    sizes.push_back(size);
    return fail ? nullptr : BearerContext::allocate(size);
  }
  void log(const char*, va_list) override {}
  std::vector<size_t> sizes;
  bool fail = false;
};

TEST(CommandStringFields, CopyForTheBearer) {
  constexpr size_t kUntouched = 12345;
  struct Case {
    const char* name;
    int32_t decode;
    bool failAllocation;
    bool found;
    std::string bytes;
    size_t blockSize;
  };
  // With decode 0, the text is copied with a terminating NUL, so "aG9zdA" asks for 6 + 1 = 7
  // bytes. With any non-zero decode, the 4 decoded bytes are asked for. An empty value still takes
  // a 1-byte block. "59*" holds '*', so it fails to decode and nothing is allocated.
  const Case cases[] = {
      {"a", 0, false, true, "aG9zdA", 7},  // the text and its NUL
      {"a", 1, false, true, "host", 4},    // exactly the decoded bytes
      {"a", -3, false, true, "host", 4},   // any non-zero decode
      {"e", 0, false, true, "", 1},
      {"p", 1, false, false, "", 0},  // '5900' decodes, 'p=59' below does not
      {"n", 0, false, false, "", 0},  // absent
      {"n", 1, false, false, "", 0},
      {"a", 0, true, false, "", 7},  // no block to be had
      {"a", 1, true, false, "", 4},
  };
  CommandString cs;
  ASSERT_TRUE(cs.parse("qovcmd:v=1;t=A;a=aG9zdA;e=;p=59*"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " decode " + std::to_string(c.decode) +
                 (c.failAllocation ? " failing" : ""));
    RecordingAllocator allocator;
    allocator.fail = c.failAllocation;
    // A sentinel length shows length is written only when a block is returned.
    size_t length = kUntouched;
    char* block = cs.getBinaryFieldForBearer(allocator, c.name, c.decode, &length);
    if (!c.found) {
      EXPECT_EQ(nullptr, block);
      EXPECT_EQ(kUntouched, length);
      if (c.blockSize) {
        EXPECT_EQ(std::vector<size_t>{c.blockSize}, allocator.sizes);
      }
      continue;
    }
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(std::vector<size_t>{c.blockSize}, allocator.sizes);
    EXPECT_EQ(c.bytes.size(), length);
    EXPECT_EQ(c.bytes, std::string(block, length));
    if (c.decode == 0) {
      // Only text copies carry a NUL after their length.
      EXPECT_EQ('\0', block[length]);
    }
    // Each block is released through the same allocator that handed it out.
    allocator.free(block);
    // length may be null.
    block = cs.getBinaryFieldForBearer(allocator, c.name, c.decode, nullptr);
    EXPECT_NE(nullptr, block);
    allocator.free(block);
  }
}

TEST(CommandStringBuild, ConnectStrings) {
  struct Case {
    const char* address;
    const char* expected;  // "" for no text
  };
  // A display number below 100 after one ':' adds 5900, while 100 and above is taken as the port.
  // After "::" the port is given as is. Brackets are stripped from an IPv6 host and text after ']'
  // is ignored. Hosts holding ';' or '=' are refused.
  const Case cases[] = {
      {"server", "qovcmd:v=1;t=C;a=server;p=5900"},
      {"server:1", "qovcmd:v=1;t=C;a=server;p=5901"},
      {"server:0", "qovcmd:v=1;t=C;a=server;p=5900"},
      {"server:99", "qovcmd:v=1;t=C;a=server;p=5999"},
      {"server:100", "qovcmd:v=1;t=C;a=server;p=100"},
      {"server:+7", "qovcmd:v=1;t=C;a=server;p=5907"},
      {"server::1", "qovcmd:v=1;t=C;a=server;p=1"},
      {"server::5", "qovcmd:v=1;t=C;a=server;p=5"},
      {"server:65535", "qovcmd:v=1;t=C;a=server;p=65535"},
      {"server::65535", "qovcmd:v=1;t=C;a=server;p=65535"},
      {"10.0.0.1:3", "qovcmd:v=1;t=C;a=10.0.0.1;p=5903"},
      {"[fe80::1]", "qovcmd:v=1;t=C;a=fe80::1;p=5900"},
      {"[fe80::1]:2", "qovcmd:v=1;t=C;a=fe80::1;p=5902"},
      {"[fe80::1]::22", "qovcmd:v=1;t=C;a=fe80::1;p=22"},
      {"[fe80::1]junk:3", "qovcmd:v=1;t=C;a=fe80::1;p=5903"},
      {"[fe80::1]junk", "qovcmd:v=1;t=C;a=fe80::1;p=5900"},
      {"server:-1", ""},
      {":5", ""},
      {"[::1", ""},
      {"[]:5", ""},
      {"server:x", ""},
      {"server:5x", ""},
      {"server: 5", ""},
      {"server:", ""},
      {"server::", ""},
      {"server:1:2", ""},
      {"", ""},
      // The port lies in 0 to 65535, whatever the digits.
      {"server:65536", ""},
      {"server:70000", ""},
      {"server::65536", ""},
      {"server:4294967297", ""},
      {"server:99999999999999999999999", ""},
      // A host holding a separator would add or change fields.
      {"h;password=x", ""},
      {"h;id=7:1", ""},
      {"a=b", ""},
      {"[h;x]:1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    plat::DString out;
    out.append("left over");
    // The builder returns its argument, replacing the "left over" text rather than appending to
    // it.
    EXPECT_EQ(&out, &CommandString::buildConnectString(out, c.address));
    if (*c.expected) {
      EXPECT_STREQ(c.expected, out.c_str());
      // What the engine builds, it accepts; but a literal IPv6 host holds
      // ':', which no command string may.
      if (!strchr(c.address, '[')) {
        CommandString cs;
        EXPECT_TRUE(cs.parse(out.c_str()));
      }
    } else {
      // A refused address leaves the output empty, even though it held text before the call.
      EXPECT_EQ(0, out.length());
    }
  }
  plat::DString out;
  CommandString::buildConnectString(out, nullptr);
  EXPECT_EQ(0, out.length());
}

TEST(CommandStringBuild, ListenStrings) {
  // Port 0 becomes the default 5500; any other port is written as given, and each result parses
  // back with type "L".
  const std::pair<uint16_t, const char*> cases[] = {
      {0, "qovcmd:v=1;t=L;p=5500"},
      {5999, "qovcmd:v=1;t=L;p=5999"},
      {1, "qovcmd:v=1;t=L;p=1"},
      {65535, "qovcmd:v=1;t=L;p=65535"},
  };
  for (const auto& c : cases) {
    plat::DString out;
    out.append("left over");
    CommandString::buildListenString(out, c.first);
    EXPECT_STREQ(c.second, out.c_str());
    CommandString cs;
    EXPECT_TRUE(cs.parse(out.c_str()));
    EXPECT_STREQ("L", cs.getType());
  }
}

}  // namespace
