// viewer::Viewer: one engine viewer as the session library sees it. It owns
// the engine viewer handle, shares the session's frame buffer and reports to
// one ViewerDelegate. Its static trampolines are the callback record's
// entries: the engine calls them on its viewer thread with the Viewer as the
// context; each checks its pointers (util::Assertion named after it, which
// the engine turns into the end of the connection) and calls the delegate.
//
// On the way it lets the engine draw straight into the frame buffer (the
// write side held from each rectangle's lock to its unlock), grows a dirty
// box over the rectangles of framebuffer updates (lock reason 2 only: the
// engine's clearing and moving of the picture, reason 1, draws but is not
// an update) and reports the box when an update ends, and resizes the
// frame buffer under its write side when the server announces or changes
// its desktop, telling the delegate the size before the server
// initialisation.
//
// Threads: trampolines, drawing and the box run on the engine's viewer
// thread only. Commands run on the caller's thread (the session's), and
// answer through the ViewerSDK. Destroyed on the session thread: reset, then
// destroy the engine viewer (which waits for its thread, so callbacks made
// meanwhile find the Viewer whole), then the frame buffer is released.
#ifndef SDK_VIEWER_H
#define SDK_VIEWER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QovViewerSDK.h"
#include "util/Uncopyable.h"
#include "util/WipedString.h"

namespace viewer {

class ViewerDelegate;
class ViewerFrameBuffer;
class ViewerSDK;

class Viewer : public util::Uncopyable {
 public:
  ~Viewer() override;

  QovViewer getQovViewer() const { return mViewer; }
  std::shared_ptr<ViewerFrameBuffer> getFrameBuffer() const { return mFrameBuffer; }

  // Commands: each forwards to the ViewerSDK member of the same name.
  QovViewerError setNativeContext(void* context);
  QovViewerError registerBearer(const std::string& name, QovBearerInitialize initialize);
  QovViewerError setSecurityTypes(const std::vector<int32_t>& types);
  QovViewerError setParameter(const std::string& name, const std::string& value);
  QovViewerError setSecretParameter(const std::string& name, const util::WipedString& value);
  QovViewerError setPixelFormat(const QovPixelFormat& format);
  QovViewerError processCommandString(const std::string& commandString);
  QovViewerError connect(const std::string& address);
  QovViewerError listen(uint16_t port);
  void reset();
  void asynchronousCredentialsResult(bool cancelled, const std::string& userName,
                                     const util::WipedString& password);
  void asynchronousVerifyServerIdentityResult(bool accepted);
  void asynchronousValidatePasswordResult(bool valid);
  void sendKeyEvent(bool down, uint32_t keysym);
  void sendPointerEvent(int32_t buttonMask, uint16_t x, uint16_t y);
  void sendClientCutText(const std::string& text);
  void enableDisplayUpdates(bool enable);
  void sendDeviceKeyEvent(uint8_t code, int32_t value, bool down);
  void sendDeviceKeyOrKeyEvent(bool down, int32_t key);
  void frameBufferRendered();
  void frameBufferUpdateRequest(int16_t x, int16_t y, int16_t width, int16_t height);
  void frameBufferUpdateRequest(int16_t x, int16_t y, int16_t width, int16_t height,
                                bool incremental);
  int32_t getProperty(QovViewerProperty property);
  std::string getPropertyString(QovViewerProperty property);
  std::string getParameter(const std::string& name);
  std::vector<std::string> getParameterNames();
  QovPixelFormat getPixelFormat();
  // Registers with this Viewer's two extension trampolines; util::Assertion
  // for a null `extension`.
  QovViewerError registerExtension(const std::string& name, QovExtension* extension);
  // util::Assertion for null data or a length of 0.
  QovViewerError sendExtensionMessage(QovExtension extension, const void* data, size_t length);

  // The next drawn rectangle replaces the box instead of growing it.
  void restartDirtyBox() { mRestart = true; }

  // The callback record's entries (and the two extension callbacks).
  static void errorCallback(QovViewer, void* context, QovViewerError error, void* reserved);
  static void serverInitCallback(QovViewer, void* context, uint16_t width, uint16_t height,
                                 const char* desktopName, const QovPixelFormat* serverFormat);
  static void desktopResizeCallback(QovViewer, void* context, uint16_t width, uint16_t height);
  static void logCallback(QovViewer, void* context, const char* category, int32_t level,
                          const char* message);
  static void sessionProgressCallback(QovViewer, void* context, int32_t progress);
  static void serverCutTextCallback(QovViewer, void* context, const char* text, int32_t length);
  static void frameBufferUpdateEndCallback(QovViewer, void* context,
                                           const QovRectangle* rectangles, int32_t count);
  static void credentialsCallback(QovViewer, void* context, int32_t userNameRequired,
                                  int32_t passwordRequired);
  static void asynchronousValidatePasswordCallback(QovViewer, void* context,
                                                   const char* passphrase);
  static void* lockRectangleExCallback(QovViewer, void* context, const QovRectangle* area,
                                       int32_t* stride, QovViewerLockRectangleReason reason);
  static void unlockRectangleExCallback(QovViewer, void* context, const QovRectangle* area,
                                        void* pixels, QovViewerLockRectangleReason reason);
  static void threadStartedCallback(QovViewer, void* context);
  static void asynchronousVerifyServerIdentityCallback(QovViewer, void* context);
  static void performanceResultCallback(QovViewer, void* context, const char* line);
  static void cursorUpdateCallback(QovViewer, void* context, const QovViewerCursor* cursor);
  static void extensionEnabledCallback(QovViewer, void* context, QovExtension extension,
                                       void* extensionContext, int32_t enabled);
  static void extensionMessageReceivedCallback(QovViewer, void* context, QovExtension extension,
                                               void* extensionContext, const unsigned char* data,
                                               size_t length);

 private:
  friend class ViewerSDK;

  // Only ViewerSDK::viewerCreate: util::Exception ("Viewer") for a null
  // handle or an empty frame buffer; then the engine's context is this.
  Viewer(ViewerSDK* sdk, QovViewer viewer, const std::shared_ptr<ViewerFrameBuffer>& frameBuffer,
         ViewerDelegate* delegate);

  // The trampolines' work, on the viewer thread.
  void serverInit(uint16_t width, uint16_t height, const std::string& desktopName,
                  const QovPixelFormat& serverFormat);
  void desktopResize(uint16_t width, uint16_t height);
  void* lockRectangleEx(const QovRectangle& area, int32_t& stride,
                        QovViewerLockRectangleReason reason);
  void unlockRectangleEx(const QovRectangle& area, void* pixels,
                         QovViewerLockRectangleReason reason);
  void frameBufferUpdateEnd();
  void growDirtyBox(const QovRectangle& area);
  void reportDirtyBox();

  ViewerSDK* const mSDK;
  const QovViewer mViewer;
  ViewerDelegate* const mDelegate;
  const std::shared_ptr<ViewerFrameBuffer> mFrameBuffer;

  // Viewer thread only. Empty until the first update rectangle.
  QovRectangle mDirtyBox = {0, 0, 0, 0};
  bool mRestart = false;
};

}  // namespace viewer

#endif  // SDK_VIEWER_H
