// viewer::ViewerDelegate: what the session library hears from one engine
// viewer. The Viewer's trampolines turn each engine callback into one of
// these calls, on the engine's viewer thread, with the Viewer first.
//
// The defaults do nothing, except the two questions the engine waits on:
// they answer at once, refusing (a server identity nobody checked is not
// trusted, a passphrase nobody checked is not valid). A delegate that can
// check overrides them.
//
// serverInit and desktopResize run with the frame buffer's write side held:
// they must not wait for a thread that paints.
#ifndef SDK_VIEWERDELEGATE_H
#define SDK_VIEWERDELEGATE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "QovViewerSDK.h"
#include "util/WipedString.h"

namespace viewer {

class Viewer;

class ViewerDelegate {
 public:
  virtual ~ViewerDelegate();

  // The session's end, with its code; the result is unused (0).
  virtual int32_t error(Viewer& viewer, QovViewerError error);
  virtual void credentials(Viewer& viewer, bool userNameRequired, bool passwordRequired);
  virtual void log(Viewer& viewer, const std::string& category, int32_t level,
                   const std::string& message);
  virtual void performanceResult(Viewer& viewer, const std::string& line);
  virtual void serverInit(Viewer& viewer, uint16_t width, uint16_t height,
                          const std::string& desktopName, const QovPixelFormat& serverFormat);
  virtual void desktopResize(Viewer& viewer, uint16_t width, uint16_t height);
  // Everything drawn since the last report, as one box (right and bottom
  // exclusive).
  virtual void regionUpdateEnd(Viewer& viewer, const QovRectangle& box);
  virtual void sessionProgress(Viewer& viewer, int32_t progress);
  virtual void serverCutText(Viewer& viewer, const std::string& text);
  virtual void threadStarted(Viewer& viewer);
  // Default: viewer.asynchronousValidatePasswordResult(false).
  virtual void asynchronousValidatePassword(Viewer& viewer, const util::WipedString& passphrase);
  virtual void extensionEnabled(Viewer& viewer, QovExtension extension, void* extensionContext,
                                bool enabled);
  virtual void extensionMessageReceived(Viewer& viewer, QovExtension extension,
                                        void* extensionContext, const unsigned char* data,
                                        size_t length);
  // Default: viewer.asynchronousVerifyServerIdentityResult(false).
  virtual void asynchronousVerifyServerIdentity(Viewer& viewer);
  // The record is the engine's, valid during the call only.
  virtual void cursorUpdate(Viewer& viewer, const QovViewerCursor* cursor);
};

}  // namespace viewer

#endif  // SDK_VIEWERDELEGATE_H
