// support::ScriptStep: one thing the fake engine's viewer thread does when a
// connection runs, in the order the test lists them (see FakeEngine).
//
// Question steps (identity, credentials, passphrase) call their callback and
// then wait for the application's answer through the table (entries 45, 38,
// 39); a refused or cancelled answer ends the connection with error 8 (the
// identity) or 7. The identity is asked only when the negotiated security
// type carries a server key (5, 6, 13, 14, 129, 130). An error step ends the
// connection with its code; a script that runs out stays connected until
// Reset, which ends it with 11. The error callback is always the thread's
// last callback, made once.
#ifndef SUPPORT_SDK_SCRIPTSTEP_H
#define SUPPORT_SDK_SCRIPTSTEP_H

#include <cstdint>
#include <string>
#include <vector>

#include "QovViewerSDK.h"

namespace support {

struct ScriptStep {
  enum Type {
    ThreadStarted,
    Identity,
    Credentials,
    Passphrase,
    ServerInit,
    DesktopResize,
    Rectangle,
    UpdateEnd,
    Log,
    CutText,
    Cursor,
    Property,  // sets an integer property, no callback
    Hold,      // waits until the test releases the viewer (or a reset)
    Error
  };

  Type type = ThreadStarted;
  int32_t a = 0;  // flags, sizes, levels, codes, property keys
  int32_t b = 0;
  std::string text;                      // passphrase, desktop name, log text, cut text
  std::string category;                  // log category
  QovPixelFormat format{};               // ServerInit
  std::vector<QovRectangle> rectangles;  // Rectangle (one), UpdateEnd
  std::vector<uint8_t> pixels;           // Cursor image
  QovViewerCursor cursorRecord{};        // Cursor record (pixels filled in when played)

  static ScriptStep threadStarted();
  static ScriptStep identity();
  static ScriptStep credentials(bool userNameRequired, bool passwordRequired);
  static ScriptStep passphrase(const std::string& passphrase);
  static ScriptStep serverInit(uint16_t width, uint16_t height, const std::string& name,
                               const QovPixelFormat& format);
  static ScriptStep desktopResize(uint16_t width, uint16_t height);
  // Locks `area` with `reason`, fills each of its pixels' bytes with `fill`
  // (bytes per pixel from the format given to Create), then unlocks with the
  // same reason. A refused lock (null) is not unlocked.
  static ScriptStep rectangle(const QovRectangle& area, QovViewerLockRectangleReason reason,
                              uint8_t fill);
  static ScriptStep updateEnd(const std::vector<QovRectangle>& changed);
  static ScriptStep log(const std::string& category, int32_t level, const std::string& text);
  static ScriptStep cutText(const std::string& text);
  static ScriptStep cursor(const std::vector<uint8_t>& pixels, int32_t stride, uint16_t width,
                           uint16_t height, int16_t hotSpotX, int16_t hotSpotY);
  static ScriptStep property(QovViewerProperty key, int32_t value);
  static ScriptStep hold();
  static ScriptStep error(QovViewerError code);
};

using Script = std::vector<ScriptStep>;

}  // namespace support

#endif  // SUPPORT_SDK_SCRIPTSTEP_H
