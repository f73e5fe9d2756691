// The message handler's defaults and the connection parameters: versions,
// pixel-format checks, the extension set and the text conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/CursorWithMask.h"
#include "rfb/protocol/CMsgHandler.h"

namespace {

using rfb::ConnectionParameters;
using rfb::PixelFormat;

// Minimal concrete handler. Its only override is getWriter, which returns no writer, so everything
// else these tests exercise is the CMsgHandler default behaviour.
class Handler : public rfb::CMsgHandler {
 public:
  rfb::MsgWriter* getWriter() override { return nullptr; }
};

// A fresh ConnectionParameters has no version and a 0x0 frame, bounded to 16384 on each side. Its
// pixel format equals a default-constructed PixelFormat. A handler's own parameters differ in that
// they ask for CopyRect.
TEST(ConnectionParameters, StartsEmpty) {
  ConnectionParameters cp;
  EXPECT_EQ(cp.versionMajor, 0);
  EXPECT_EQ(cp.fbWidth, 0);
  EXPECT_EQ(cp.fbHeight, 0);
  EXPECT_EQ(cp.maxFbWidth, 16384);
  EXPECT_EQ(cp.maxFbHeight, 16384);
  EXPECT_FALSE(cp.requestCopyRect);
  EXPECT_FALSE(cp.acceptCursorShapes);
  EXPECT_TRUE(cp.acceptDesktopSize);
  EXPECT_FALSE(cp.supportsSync);
  EXPECT_TRUE(cp.lowColourAllowed);
  EXPECT_EQ(cp.pixelFormat, PixelFormat());
  EXPECT_TRUE(Handler().cp.requestCopyRect) << "a handler asks for CopyRect";
}

// Each row gives a version and the expected Sync and 4.0 results, then the 4.1 result. Under major
// 4 a negative minor fails both checks, and 4.1 needs a minor of at least 1. Under major 5 even
// minor -3 passes both.
TEST(ConnectionParameters, VersionRules) {
  const struct {
    int major, minor;
    bool v4, v41;
  } cases[] = {
      {3, 3, false, false}, {3, 8, false, false}, {4, -1, false, false}, {4, 0, true, false},
      {4, 1, true, true},   {4, 7, true, true},   {5, 0, true, true},    {5, -3, true, true},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh object, so no version left by an earlier row can decide the result.
    ConnectionParameters cp;
    cp.setVersion(c.major, c.minor);
    EXPECT_EQ(cp.supportsSync, c.v4) << c.major << "." << c.minor;
    EXPECT_EQ(cp.isVersion4OrLater(), c.v4) << c.major << "." << c.minor;
    EXPECT_EQ(cp.isVersion41OrLater(), c.v41) << c.major << "." << c.minor;
  }
}

// Only the form "RFB ", three digits, a dot, three digits and a newline is accepted. The minor is
// taken as written, so 889 is kept. On a rejected line both fields stay at 0.
TEST(ConnectionParameters, ReadVersionAcceptsOnlyTheExactForm) {
  const struct {
    const char* text;
    bool ok;
    int major, minor;
  } cases[] = {
      {"RFB 003.008\n", true, 3, 8},   {"RFB 004.001\n", true, 4, 1},
      {"RFB 003.889\n", true, 3, 889}, {"XFB 003.008\n", false, 0, 0},
      {"RFB 004.-01\n", false, 0, 0},  {"RFB 003.008 ", false, 0, 0},
      {"RFB  03.008\n", false, 0, 0},  {"RFB 003,008\n", false, 0, 0},
  };
  for (const auto& c : cases) {
    ConnectionParameters cp;
    // Only 12 bytes are offered, the length of a version line, so the last case has a space where
    // the newline belongs.
    rdr::MemInStream in(c.text, 12);
    EXPECT_EQ(cp.readVersion(&in), c.ok) << c.text;
    EXPECT_EQ(cp.versionMajor, c.major) << c.text;
    EXPECT_EQ(cp.versionMinor, c.minor) << c.text;
  }
}

TEST(ConnectionParameters, WriteVersion) {
  ConnectionParameters cp;
  cp.setVersion(4, 1);
  rdr::MemOutStream out;
  cp.writeVersion(&out);
  // The output is exactly twelve bytes, with each number zero-padded to three digits.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.length()), "RFB 004.001\n");
}

// A format, who it is and whether the handler takes it.
struct FormatCase {
  const char* what;
  PixelFormat pf;
  bool valid;
};

// A colour map must have a depth of at least 3. Depth may not exceed bits per pixel, and 12 bpp
// and depth 0 are refused. Maxima must be one less than a power of two, so 200, 256 and an alpha
// maximum of 100 fail. In the 16-bit case a red maximum of 31 is 5 bits, and a shift of 12 puts it
// at bits 12..16, past the pixel.
TEST(ConnectionParameters, PixelFormatChecks) {
  const FormatCase cases[] = {
      {"rgb888 in 32 bits", PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0), true},
      {"rgb565 big-endian", PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0), true},
      {"rgba with alpha", PixelFormat(32, 32, false, true, 255, 255, 255, 0, 8, 16, 24, 255), true},
      {"colour map of depth 8", PixelFormat(8, 8, false, false, 0, 0, 0, 0, 0, 0), true},
      {"colour map of depth 3", PixelFormat(8, 3, false, false, 0, 0, 0, 0, 0, 0), true},
      {"colour map of depth 2", PixelFormat(8, 2, false, false, 0, 0, 0, 0, 0, 0), false},
      {"16 bits of depth 24", PixelFormat(16, 24, false, true, 255, 255, 255, 16, 8, 0), false},
      {"12 bits per pixel", PixelFormat(12, 12, false, true, 15, 15, 15, 8, 4, 0), false},
      {"depth 0", PixelFormat(32, 0, false, true, 255, 255, 255, 16, 8, 0), false},
      {"a maximum of 200", PixelFormat(32, 24, false, true, 200, 255, 255, 16, 8, 0), false},
      {"a maximum of 256", PixelFormat(32, 24, false, true, 256, 255, 255, 16, 8, 0), false},
      {"an alpha maximum of 100",
       PixelFormat(32, 32, false, true, 255, 255, 255, 0, 8, 16, 24, 100), false},
      {"a channel ending past the pixel", PixelFormat(16, 16, false, true, 31, 63, 31, 12, 5, 0),
       false},
      {"a shift of 32", PixelFormat(32, 24, false, true, 255, 255, 255, 32, 8, 0), false},
  };
  for (const FormatCase& c : cases) {
    Handler h;
    // Snapshot taken so a rejected format can be shown to leave the parameters untouched.
    const PixelFormat before = h.cp.pixelFormat;
    if (c.valid) {
      EXPECT_NO_THROW(h.setPixelFormat(c.pf)) << c.what;
      EXPECT_EQ(h.cp.pixelFormat, c.pf) << c.what;
      continue;
    }
    try {
      h.setPixelFormat(c.pf);
      ADD_FAILURE() << c.what << " accepted";
    } catch (const rfb::ProtocolError& e) {
      // The message is the fixed prefix followed by PixelFormatText's rendering of the rejected
      // format.
      EXPECT_EQ(std::string(e.what()), std::string("RFB protocol error: bad pixel format: ") +
                                           rfb::PixelFormatText(c.pf).text)
          << c.what;
    }
    EXPECT_EQ(h.cp.pixelFormat, before) << c.what << ": nothing changes";
    // A rejected colour-map format must not have sized the map either.
    EXPECT_EQ(h.colourMap.size(), 0) << c.what;
  }
}

// The map follows the depth. Depth 8 gives 256 entries and depth 4 gives 16. Re-setting an equal
// format keeps existing entries, and a true-colour format empties the map.
TEST(CMsgHandler, ColourMapFollowsThePixelFormat) {
  Handler h;
  const PixelFormat pal8(8, 8, false, false, 0, 0, 0, 0, 0, 0);
  h.setPixelFormat(pal8);
  ASSERT_EQ(h.colourMap.size(), 256);
  // Starts non-black so the lookup of entry 255 must actually write the zero colour it expects.
  rfb::Colour c(1, 1, 1);
  h.colourMap.lookup(255, &c);
  EXPECT_EQ(c, rfb::Colour(0, 0, 0));
  h.colourMap.setColour(7, rfb::Colour(10, 20, 30));
  h.setPixelFormat(pal8);
  h.colourMap.lookup(7, &c);
  EXPECT_EQ(c, rfb::Colour(10, 20, 30)) << "the same size keeps the entries";
  h.setPixelFormat(PixelFormat(8, 4, false, false, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(h.colourMap.size(), 16);
  h.setPixelFormat(PixelFormat::rgb565());
  EXPECT_EQ(h.colourMap.size(), 0);
}

// The name is copied: changing the source string after setName leaves desktopName as "desk". The
// default extensionMessage reports the message handled without consuming any of its three bytes.
TEST(CMsgHandler, Defaults) {
  Handler h;
  h.setDesktopSize(640, 480);
  EXPECT_EQ(h.cp.fbWidth, 640);
  EXPECT_EQ(h.cp.fbHeight, 480);
  std::string name = "desk";
  h.setName(name.c_str());
  name[0] = 'X';
  EXPECT_EQ(h.cp.desktopName, "desk");

  rdr::MemInStream in("abc", 3);
  EXPECT_TRUE(h.extensionMessage("Any", &in));
  EXPECT_EQ(in.avail(), 3u) << "reads nothing";

  // The handler owns the cursors it is given.
  rfb::CursorWithMask* cursor = new rfb::CursorWithMask(PixelFormat::rgb888());
  // The cursor is given a 4x4 rectangle and not deleted by the test. The following nullptr call
  // replaces it.
  cursor->setRect(plat::Rect(0, 0, 4, 4));
  h.setCursor(cursor);
  h.setCursor(nullptr);
}

// connClose always throws ConnCloseException, carrying the reason as what() and the flag as
// passed, checked for both flag values.
TEST(MsgHandler, ConnCloseThrowsWithReasonAndFlag) {
  Handler h;
  for (bool flag : {false, true}) {
    try {
      h.connClose("server going down", flag);
      ADD_FAILURE() << "no exception";
    } catch (const rfb::ConnCloseException& e) {
      EXPECT_STREQ(e.what(), "server going down");
      EXPECT_EQ(e.flag, flag);
    }
  }
}

// Enabled extensions behave as an ordered set: the repeated "b" is stored once and disabling a
// never-enabled name does nothing. "B" sorts before "b" because byte 0x42 is below 0x62. Disabling
// removes the entry.
TEST(MsgHandler, PeerExtensionsAreASetOrderedByBytes) {
  Handler h;
  h.peerExtensionState("b", true);
  h.peerExtensionState("B", true);
  h.peerExtensionState("b", true);
  h.peerExtensionState("never", false);
  EXPECT_EQ(std::vector<std::string>(h.cp.peerEnabledExtensions.begin(),
                                     h.cp.peerEnabledExtensions.end()),
            (std::vector<std::string>{"B", "b"}));
  h.peerExtensionState("B", false);
  EXPECT_EQ(std::vector<std::string>(h.cp.peerEnabledExtensions.begin(),
                                     h.cp.peerEnabledExtensions.end()),
            (std::vector<std::string>{"b"}));
}

// The converters return a length and a pointer. The string is built from exactly that length, so a
// missing terminator or embedded bytes do not matter.
std::string text(const std::pair<int, const char*>& converted) {
  return std::string(converted.second, static_cast<size_t>(converted.first));
}

// Below 4.1 the conversions go between single-byte text and UTF-8. One byte becomes two, and two
// become one. A three-byte character with no single-byte form becomes "?", and empty input gives
// empty output.
TEST(ConnectionParameters, ClipboardTextConversions) {
  ConnectionParameters cp;
  cp.setVersion(3, 8);
  EXPECT_EQ(text(cp.serverTextToUtf8(1, "\xe9")), "\xc3\xa9");
  EXPECT_EQ(text(cp.utf8ToServerText(2, "\xc3\xa9")), "\xe9");
  cp.setVersion(4, 0);
  EXPECT_EQ(text(cp.utf8ToServerText(3, "\xe2\x82\xac")), "?");
  EXPECT_EQ(text(cp.serverTextToUtf8(0, "")), "");

  cp.setVersion(4, 1);
  const char* utf8 = "\xe2\x82\xac";
  // This compares pointers, not contents: from 4.1 the input buffer itself is handed back.
  EXPECT_EQ(cp.serverTextToUtf8(3, utf8).second, utf8) << "unchanged from 4.1";
  EXPECT_EQ(cp.utf8ToServerText(3, utf8).second, utf8);
}

}  // namespace
