// The adaptor's rules: the session each request addresses (input only ever
// to the current one), the refused values and the pixel-format object.
#include <gtest/gtest.h>
#include <json/writer.h>

#include <string>

#include "adaptor/SessionRequestRules.h"
#include "requests/SessionManagerRequests.h"

namespace {

// Loops index from -1 up to and including kSessionManagerRequestCount, so it also checks one index
// below the name table and one at its end. Only the four settings requests may map to handle 0,
// which the test name treats as every session. Every other index, whatever name it gets, must map
// to the current handle, 7.
TEST(SessionRequestRules, InputGoesToTheCurrentSessionAndSettingsToEvery) {
  const std::string every[] = {"disconnect", "setQuality", "setParameter", "enableDisplayUpdates"};
  for (int index = -1; index <= nacl::kSessionManagerRequestCount; ++index) {
    const std::string name = nacl::sessionManagerRequestName(index);
    bool toEvery = false;
    // A plain linear match against the four names; a match here is the only case in which the
    // expected handle becomes 0 instead of 7.
    for (const std::string& e : every) toEvery = toEvery || name == e;
    EXPECT_EQ(nacl::sessionHandleForRequest(index, 7), toEvery ? 0 : 7) << index << " " << name;
  }
  // The input requests are checked again with a different current handle, 3, so a rule that always
  // returned 7 cannot pass.
  for (const char* input : {"sendMouseEvent", "sendKeyEvent", "sendCharacter"}) {
    int index = 0;
    while (nacl::sessionManagerRequestName(index) != input) ++index;
    EXPECT_EQ(nacl::sessionHandleForRequest(index, 3), 3) << input;
  }
}

TEST(SessionRequestRules, ActionsOneToThreeAndQualitiesZeroToThree) {
  // The range -2..8 puts neighbours on both sides of each bound: key actions accept only 1 to 3
  // and qualities only 0 to 3, so 0 is a refused action but an accepted quality, and 4 is refused
  // by both.
  for (int value = -2; value <= 8; ++value) {
    EXPECT_EQ(nacl::isKeyActionAccepted(value), value >= 1 && value <= 3) << value;
    EXPECT_EQ(nacl::isQualityAccepted(value), value >= 0 && value <= 3) << value;
  }
}

TEST(SessionRequestRules, ParameterTextsEndAtTheirFirstNul) {
  EXPECT_EQ(nacl::cutAtNul("ZRLE"), "ZRLE");
  // Strings built with an explicit length keep their embedded NUL; the five bytes of "ZR\0LE" must
  // cut to "ZR", and a leading NUL leaves nothing.
  EXPECT_EQ(nacl::cutAtNul(std::string("ZR\0LE", 5)), "ZR");
  EXPECT_EQ(nacl::cutAtNul(std::string("\0x", 2)), "");
  EXPECT_EQ(nacl::cutAtNul(""), "");
}

TEST(SessionRequestRules, PixelFormatsBecomeTheTenMembersThePageReads) {
  QovPixelFormat format{};
  // The all-zero format gives exactly ten members; FastWriter prints object members in key order
  // and ends the text with a newline, so the expected string is written in that order.
  EXPECT_EQ(Json::FastWriter().write(nacl::pixelFormatToJson(format)),
            "{\"bitsPerPixel\":0,\"blueMax\":0,\"blueShift\":0,\"depth\":0,\"greenMax\":0,"
            "\"greenShift\":0,\"isBigEndian\":false,\"isTrueColor\":false,\"redMax\":0,"
            "\"redShift\":0}\n");
  format.bitsPerPixel = 32;
  format.depth = 24;
  // bigEndian 2 and trueColour 1 both come out as true, so any nonzero byte counts as true. redMax
  // 65535 and blueShift 255 must appear as exactly those numbers.
  format.bigEndian = 2;
  format.trueColour = 1;
  format.redMax = 65535;
  format.greenMax = 255;
  format.blueMax = 31;
  format.redShift = 16;
  format.greenShift = 8;
  format.blueShift = 255;
  EXPECT_EQ(Json::FastWriter().write(nacl::pixelFormatToJson(format)),
            "{\"bitsPerPixel\":32,\"blueMax\":31,\"blueShift\":255,\"depth\":24,\"greenMax\":255,"
            "\"greenShift\":8,\"isBigEndian\":true,\"isTrueColor\":true,\"redMax\":65535,"
            "\"redShift\":16}\n");
}

}  // namespace
