// Extension payloads and the 4.x message bodies that carry them, field by
// field against hand-computed bytes.
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "rfbserver/Extensions.h"

namespace rfbserver {
namespace {

using rfbtest::B;
using rfbtest::Bytes;
using rfbtest::dump;

TEST(ExtensionsTest, ServerPayloads) {
  struct Case {
    const char* name;
    Bytes got;
    Bytes expected;
  };
  const Case cases[] = {
      // U32 count, then S32 encodings.
      {"encoding_list", Extensions::encodingList({16, 5, -239}),
       B()({0, 0, 0, 3})({0, 0, 0, 16})({0, 0, 0, 5})({0xFF, 0xFF, 0xFF, 0x11})},
      {"encoding_list_empty", Extensions::encodingList({}), B()({0, 0, 0, 0})},
      {"encoding_list_count_lies", Extensions::encodingList({1}, 0x10000000u),
       B()({0x10, 0, 0, 0})({0, 0, 0, 1})},
      // U8 enabled.
      {"rel_ptr_ctrl_on", Extensions::relPtrCtrl(2), B()({2})},
      {"rel_ptr_ctrl_off", Extensions::relPtrCtrl(0), B()({0})},
      // U8 n, name bytes.
      {"desktop_name", Extensions::desktopName("Desk"), B()({4})("Desk")},
      {"desktop_name_empty", Extensions::desktopName(""), B()({0})},
      {"desktop_name_cut_to_255", Extensions::desktopName(std::string(300, 'n')),
       B()({255})(std::string(255, 'n'))},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(c.expected), dump(c.got)) << c.name;
}

TEST(ExtensionsTest, MessageBodies) {
  struct Case {
    const char* name;
    Bytes got;
    Bytes expected;
  };
  const Case cases[] = {
      // U16 17, U8 n, name, U8 enabled.
      {"state_enabled", Extensions::stateMessage("RelPtr", true), B()({0, 17, 6})("RelPtr")({1})},
      {"state_disabled", Extensions::stateMessage("RelPtr", false), B()({0, 17, 6})("RelPtr")({0})},
      // U16 18, U8 n, name, payload without a length.
      {"extension_message", Extensions::extensionMessage("DesktopName", {3, 'a', 'b', 'c'}),
       B()({0, 18, 11})("DesktopName")({3})("abc")},
      // U16 19, U8 n, reason, U8 flag.
      {"conn_close", Extensions::connCloseMessage("bye", true), B()({0, 19, 3})("bye")({1})},
      // U16 20, U32 id, U8 ack.
      {"sync_ping", Extensions::syncMessage(0x20ccd721, false),
       B()({0, 20, 0x20, 0xcc, 0xd7, 0x21, 0})},
      {"sync_ack", Extensions::syncMessage(7, true), B()({0, 20, 0, 0, 0, 7, 1})},
      {"name_cut_to_255", Extensions::stateMessage(std::string(256, 'x'), true),
       B()({0, 17, 255})(std::string(255, 'x'))({1})},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(c.expected), dump(c.got)) << c.name;
}

TEST(ExtensionsTest, ClientPayloadsParse) {
  // EncoderConfig 21, 1, 70.
  auto ec = Extensions::parseEncoderConfig(B()({0, 21, 0, 1, 0, 0, 0, 70}));
  ASSERT_TRUE(ec);
  EXPECT_EQ(21, ec->encoding);
  EXPECT_EQ(1, ec->parameter);
  EXPECT_EQ(70u, ec->value);
  // ConfigurePing 5, 3.
  auto cp = Extensions::parseConfigurePing(B()({1, 1, 0, 0, 0, 5, 0, 0, 0, 3}));
  ASSERT_TRUE(cp);
  EXPECT_EQ(1, cp->lead0);
  EXPECT_EQ(1, cp->lead1);
  EXPECT_EQ(5u, cp->interval);
  EXPECT_EQ(3u, cp->count);
  // SetScaling with a zero value: all three numbers zero.
  auto ss = Extensions::parseSetScaling(B()({1, 1})(Bytes(12, 0)));
  ASSERT_TRUE(ss);
  EXPECT_EQ(0u, ss->first + ss->second + ss->flag);
  ss = Extensions::parseSetScaling(B()({1, 1, 0, 0, 2, 0x58, 0, 0, 1, 0x2C, 0, 0, 0, 1}));
  ASSERT_TRUE(ss);
  EXPECT_EQ(600u, ss->first);
  EXPECT_EQ(300u, ss->second);
  EXPECT_EQ(1u, ss->flag);
  // RelPtr: a movement of (-1, 3) is mask, 0xFFFF, 3.
  auto rp = Extensions::parseRelPtr(B()({4, 0xFF, 0xFF, 0, 3}));
  ASSERT_TRUE(rp);
  EXPECT_EQ(4, rp->buttonMask);
  EXPECT_EQ(-1, rp->dx);
  EXPECT_EQ(3, rp->dy);
}

TEST(ExtensionsTest, ClientPayloadsOfTheWrongSizeAreNotDecoded) {
  EXPECT_FALSE(Extensions::parseEncoderConfig(Bytes(7)));
  EXPECT_FALSE(Extensions::parseEncoderConfig(Bytes(9)));
  EXPECT_FALSE(Extensions::parseSetScaling(Bytes(13)));
  EXPECT_FALSE(Extensions::parseConfigurePing(Bytes(11)));
  EXPECT_FALSE(Extensions::parseRelPtr(Bytes(4)));
}

}  // namespace
}  // namespace rfbserver
