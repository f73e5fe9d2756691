// rfb::ConnectionParameters: what has been negotiated and learnt about one
// connection (version, frame size and pixel format, desktop name, the
// encodings to ask for, the server's enabled extensions) and the text rules
// for the wire: ISO-8859-1 before protocol 4.1, UTF-8 from 4.1 on.
// A value record owned by the connection's handler; one thread.
#ifndef RFB_CONNECTIONPARAMETERS_H
#define RFB_CONNECTIONPARAMETERS_H

#include <set>
#include <string>
#include <utility>

#include "plat/MBuf.h"
#include "rfb/pixels/PixelFormat.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {

class ConnectionParameters {
 public:
  // Largest frame side a server may announce, unless the connection sets
  // another bound; keeps every buffer size derived from it far from overflow.
  static const int kDefaultMaxFrameSide = 16384;

  ConnectionParameters();

  // Stores the version; supportsSync from 4.0 on.
  void setVersion(int major, int minor);
  // Reads the 12-byte version string (waiting read). True and stored when it
  // is exactly "RFB ddd.ddd\n"; false, version unchanged, otherwise.
  bool readVersion(rdr::InStream* is);
  // Writes "RFB %03d.%03d\n" and flushes.
  void writeVersion(rdr::OutStream* os);

  bool isVersion4OrLater() const {
    return versionMajor > 4 || (versionMajor == 4 && versionMinor >= 0);
  }
  bool isVersion41OrLater() const {
    return versionMajor > 4 || (versionMajor == 4 && versionMinor > 0);
  }

  // Stores pf when valid; else throws rfb::ProtocolError "bad pixel format: %s"
  // and changes nothing. Valid: PixelFormat::depthAndBppAreValid(), and for
  // true colour every maximum 2^n - 1 (its channel then n bits from its
  // shift, inside the pixel).
  void setPixelFormat(const PixelFormat& pf);
  void setName(const char* name);

  // NUL-terminated texts (reasons, names, credentials): unchanged both ways.
  static const char* toServerString(const char* s) { return s; }
  static const char* fromServerString(const char* s) { return s; }

  // Clipboard text from and to the wire. Before 4.1 the text is converted
  // into conversionBuffer (valid until the next conversion); from 4.1 the
  // input is returned unchanged.
  std::pair<int, const char*> serverTextToUtf8(int length, const char* text);
  std::pair<int, const char*> utf8ToServerText(int length, const char* text);

  int versionMajor;
  int versionMinor;
  int fbWidth;
  int fbHeight;
  int maxFbWidth;  // bound on sizes the server may announce
  int maxFbHeight;
  bool requestCopyRect;
  bool acceptCursorShapes;
  bool acceptDesktopSize;
  bool supportsSync;
  std::set<std::string> peerEnabledExtensions;
  bool clipboardDisabled;
  bool isAppleRemoteDesktop;
  bool lowColourAllowed;
  PixelFormat pixelFormat;
  std::string desktopName;
  plat::MBuf<char> conversionBuffer;
};

}  // namespace rfb

#endif  // RFB_CONNECTIONPARAMETERS_H
