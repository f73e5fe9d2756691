#include "rfb/protocol/ConnectionParameters.h"

#include <cstdio>

#include "plat/Unicode.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/Exceptions.h"

namespace rfb {

namespace {

bool isDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

int threeDigits(const uint8_t* p) {
  return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
}

// A channel maximum of n bits: 2^n - 1.
bool isAllOnes(uint32_t max) {
  return (max & (max + 1)) == 0;
}

// Beyond the depth and size rules, a server's true-colour format must have
// channels of whole bits that lie inside the pixel: the translation tables
// are sized from the maxima and shift pixel values by the shifts.
bool isAcceptable(const PixelFormat& pf) {
  if (!pf.depthAndBppAreValid()) return false;
  if (!pf.trueColour) return true;
  return isAllOnes(pf.redMax) && isAllOnes(pf.greenMax) && isAllOnes(pf.blueMax) &&
         isAllOnes(pf.alphaMax);
}

}  // namespace

ConnectionParameters::ConnectionParameters()
    : versionMajor(0),
      versionMinor(0),
      fbWidth(0),
      fbHeight(0),
      maxFbWidth(kDefaultMaxFrameSide),
      maxFbHeight(kDefaultMaxFrameSide),
      requestCopyRect(false),
      acceptCursorShapes(false),
      acceptDesktopSize(true),
      supportsSync(false),
      clipboardDisabled(false),
      isAppleRemoteDesktop(false),
      lowColourAllowed(true) {}

void ConnectionParameters::setVersion(int major, int minor) {
  versionMajor = major;
  versionMinor = minor;
  supportsSync = isVersion4OrLater();
}

bool ConnectionParameters::readVersion(rdr::InStream* is) {
  uint8_t v[12];
  is->readBytesInto(v, sizeof(v));
  // Exactly "RFB ddd.ddd\n": anything looser would accept a sign, spaces or
  // a short field from something that is not an RFB server.
  if (v[0] != 'R' || v[1] != 'F' || v[2] != 'B' || v[3] != ' ' || v[7] != '.' || v[11] != '\n')
    return false;
  for (int i : {4, 5, 6, 8, 9, 10})
    if (!isDigit(v[i])) return false;
  setVersion(threeDigits(v + 4), threeDigits(v + 8));
  return true;
}

void ConnectionParameters::writeVersion(rdr::OutStream* os) {
  // Versions are 0..999 on the wire; anything else is clamped into a field.
  auto field = [](int v) { return static_cast<unsigned>(v < 0 ? 0 : v > 999 ? 999 : v); };
  char text[16];
  snprintf(text, sizeof(text), "RFB %03u.%03u\n", field(versionMajor), field(versionMinor));
  os->writeBytes(text, 12);
  os->flush();
}

void ConnectionParameters::setPixelFormat(const PixelFormat& pf) {
  if (!isAcceptable(pf)) throw ProtocolError("bad pixel format: %s", PixelFormatText(pf).text);
  pixelFormat = pf;
}

void ConnectionParameters::setName(const char* name) {
  desktopName = name ? name : "";
}

std::pair<int, const char*> ConnectionParameters::serverTextToUtf8(int length, const char* text) {
  if (isVersion41OrLater()) return {length, text};
  plat::latin1ToUTF8Buf(length, text, &conversionBuffer);
  return {conversionBuffer.length(), conversionBuffer.data() ? conversionBuffer.data() : ""};
}

std::pair<int, const char*> ConnectionParameters::utf8ToServerText(int length, const char* text) {
  if (isVersion41OrLater()) return {length, text};
  plat::utf8ToLatin1Buf(length, text, &conversionBuffer);
  return {conversionBuffer.length(), conversionBuffer.data() ? conversionBuffer.data() : ""};
}

}  // namespace rfb
