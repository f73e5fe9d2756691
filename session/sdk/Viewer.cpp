/*
 * Wraps one engine viewer handle. Outgoing calls go through the ViewerSDK table together with this
 * viewer, and engine callbacks arrive as static trampolines that recover the Viewer from their
 * context pointer and pass on to the delegate. The constructor registers this object as that
 * context, so every callback relies on the Viewer living until the destructor's destroy returns.
 * Drawing callbacks lock rectangles in the frame buffer and grow a dirty box from update locks;
 * the box is reported to the delegate when an update ends and is then restarted.
 */
#include "sdk/Viewer.h"

#include <algorithm>

#include "sdk/ViewerDelegate.h"
#include "sdk/ViewerSDK.h"
#include "sdk/framebuffer/ViewerFrameBuffer.h"
#include "session/PixelFormat.h"
#include "thread/Lock.h"
#include "util/Assertion.h"
#include "util/Exception.h"
#include "util/Log.h"

namespace viewer {

namespace {

// Engine texts may be null, and building a std::string from null is undefined, so null becomes an
// empty string.
std::string textOf(const char* text) {
  return text ? std::string(text) : std::string();
}

}  // namespace

Viewer::Viewer(ViewerSDK* sdk, QovViewer viewer,
               const std::shared_ptr<ViewerFrameBuffer>& frameBuffer, ViewerDelegate* delegate)
    : mSDK(sdk), mViewer(viewer), mDelegate(delegate), mFrameBuffer(frameBuffer) {
  // Any missing part throws before setContext runs, so the engine is never given this object as
  // context.
  if (mViewer == nullptr || !mFrameBuffer || mDelegate == nullptr || mSDK == nullptr)
    UTIL_THROW(util::Exception);
  // From here on the engine's callbacks carry this pointer as their context, so the object must
  // stay at this address.
  mSDK->setContext(*this, this);
}

Viewer::~Viewer() {
  // Destroying waits for the viewer thread; until then its callbacks find
  // every member here, the frame buffer included.
  mSDK->reset(*this);
  mSDK->destroy(*this);
}

QovViewerError Viewer::setNativeContext(void* context) {
  return mSDK->setNativeContext(*this, context);
}
QovViewerError Viewer::registerBearer(const std::string& name, QovBearerInitialize initialize) {
  return mSDK->registerBearer(*this, name, initialize);
}
QovViewerError Viewer::setSecurityTypes(const std::vector<int32_t>& types) {
  return mSDK->setSecurityTypes(*this, types);
}
QovViewerError Viewer::setParameter(const std::string& name, const std::string& value) {
  return mSDK->setParameter(*this, name, value);
}
QovViewerError Viewer::setSecretParameter(const std::string& name,
                                          const util::WipedString& value) {
  return mSDK->setSecretParameter(*this, name, value);
}
QovViewerError Viewer::setPixelFormat(const QovPixelFormat& format) {
  return mSDK->setPixelFormat(*this, format);
}
QovViewerError Viewer::processCommandString(const std::string& commandString) {
  return mSDK->processCommandString(*this, commandString);
}
QovViewerError Viewer::connect(const std::string& address) {
  return mSDK->connect(*this, address);
}
QovViewerError Viewer::listen(uint16_t port) {
  return mSDK->listen(*this, port);
}
void Viewer::reset() {
  mSDK->reset(*this);
}
void Viewer::asynchronousCredentialsResult(bool cancelled, const std::string& userName,
                                           const util::WipedString& password) {
  mSDK->asynchronousCredentialsResult(*this, cancelled, userName, password);
}
void Viewer::asynchronousVerifyServerIdentityResult(bool accepted) {
  mSDK->asynchronousVerifyServerIdentityResult(*this, accepted);
}
void Viewer::asynchronousValidatePasswordResult(bool valid) {
  mSDK->asynchronousValidatePasswordResult(*this, valid);
}
void Viewer::sendKeyEvent(bool down, uint32_t keysym) {
  mSDK->sendKeyEvent(*this, down, keysym);
}
void Viewer::sendPointerEvent(int32_t buttonMask, uint16_t x, uint16_t y) {
  mSDK->sendPointerEvent(*this, buttonMask, x, y);
}
void Viewer::sendClientCutText(const std::string& text) {
  mSDK->sendClientCutText(*this, text);
}
void Viewer::enableDisplayUpdates(bool enable) {
  mSDK->enableDisplayUpdates(*this, enable);
}
void Viewer::sendDeviceKeyEvent(uint8_t code, int32_t value, bool down) {
  mSDK->sendDeviceKeyEvent(*this, code, value, down);
}
void Viewer::sendDeviceKeyOrKeyEvent(bool down, int32_t key) {
  mSDK->sendDeviceKeyOrKeyEvent(*this, down, key);
}
void Viewer::frameBufferRendered() {
  mSDK->frameBufferRendered(*this);
}
void Viewer::frameBufferUpdateRequest(int16_t x, int16_t y, int16_t width, int16_t height) {
  mSDK->frameBufferUpdateRequest(*this, x, y, width, height);
}
void Viewer::frameBufferUpdateRequest(int16_t x, int16_t y, int16_t width, int16_t height,
                                      bool incremental) {
  mSDK->frameBufferUpdateRequest(*this, x, y, width, height, incremental);
}
int32_t Viewer::getProperty(QovViewerProperty property) {
  return mSDK->getProperty(*this, property);
}
std::string Viewer::getPropertyString(QovViewerProperty property) {
  return mSDK->getPropertyString(*this, property);
}
std::string Viewer::getParameter(const std::string& name) {
  return mSDK->getParameter(*this, name);
}
std::vector<std::string> Viewer::getParameterNames() {
  return mSDK->getParameterNames(*this);
}
QovPixelFormat Viewer::getPixelFormat() {
  return mSDK->getPixelFormat(*this);
}

QovViewerError Viewer::registerExtension(const std::string& name, QovExtension* extension) {
  // A null extension is refused; the two static trampolines are registered as its callbacks, so
  // its events come back through this Viewer's delegate.
  UTIL_CHECK(extension != nullptr);
  return mSDK->registerExtension(*this, name, &Viewer::extensionEnabledCallback,
                                 &Viewer::extensionMessageReceivedCallback, extension);
}

QovViewerError Viewer::sendExtensionMessage(QovExtension extension, const void* data,
                                            size_t length) {
  // Both null data and an empty message are refused.
  UTIL_CHECK(data != nullptr && length != 0);
  return mSDK->sendExtensionMessage(*this, extension, data, length);
}

// Drawing, the box and resizes (viewer thread).

void Viewer::serverInit(uint16_t width, uint16_t height, const std::string& desktopName,
                        const QovPixelFormat& serverFormat) {
  // The write lock is held across the resize and both delegate calls, so nothing that takes the
  // buffer's lock can see it between the new size and the delegate's notice.
  thread::Lock lock(mFrameBuffer->getWriteLockable());
  mFrameBuffer->resize(width, height);  // a refused size ends the connection here
  mDelegate->desktopResize(*this, width, height);
  // A new connection starts a fresh dirty box: the next update lock replaces the box rather than
  // widening the old one.
  mRestart = true;
  mDelegate->serverInit(*this, width, height, desktopName, serverFormat);
}

void Viewer::desktopResize(uint16_t width, uint16_t height) {
  thread::Lock lock(mFrameBuffer->getWriteLockable());
  mFrameBuffer->resize(width, height);
  mDelegate->desktopResize(*this, width, height);
}

void* Viewer::lockRectangleEx(const QovRectangle& area, int32_t& stride,
                              QovViewerLockRectangleReason reason) {
  // The buffer writes the stride through the reference, and through it into the engine's pointer.
  void* pixels = mFrameBuffer->lockRectangleEx(area, stride, reason);
  if (pixels == nullptr) {
    // The buffer could not lock (and wrote why): refuse this rectangle; the
    // engine ends the connection and no unlock follows.
    UTIL_LOG(util::kTagSession, util::kLevelError, "buffer");
    return nullptr;
  }
  // Only update locks count toward the dirty box; locks made for other reasons do not mark pixels
  // as changed.
  if (reason == QovViewerLockRectangleReasonUpdate) growDirtyBox(area);
  return pixels;
}

void Viewer::growDirtyBox(const QovRectangle& area) {
  // Example: after a restart, locking (10,10)-(20,20) sets the box to that rectangle; a following
  // lock of (5,15)-(12,30) widens it to (5,10)-(20,30).
  if (mRestart) {
    mDirtyBox = area;
    mRestart = false;
    return;
  }
  mDirtyBox.left = std::min(mDirtyBox.left, area.left);
  mDirtyBox.top = std::min(mDirtyBox.top, area.top);
  mDirtyBox.right = std::max(mDirtyBox.right, area.right);
  mDirtyBox.bottom = std::max(mDirtyBox.bottom, area.bottom);
}

void Viewer::unlockRectangleEx(const QovRectangle& area, void* pixels,
                               QovViewerLockRectangleReason reason) {
  mFrameBuffer->unlockRectangleEx(area, pixels, reason);
  if (reason == 3) reportDirtyBox();
}

void Viewer::frameBufferUpdateEnd() {
  // A box with zero width or height is not reported, e.g. (5,10)-(5,30).
  if (mDirtyBox.right != mDirtyBox.left && mDirtyBox.bottom != mDirtyBox.top) reportDirtyBox();
}

void Viewer::reportDirtyBox() {
  // The delegate gets the union of all update locks since the last restart, not the individual
  // rectangles.
  mDelegate->regionUpdateEnd(*this, mDirtyBox);
  mRestart = true;
}

// Trampolines.

namespace {

Viewer& viewerOf(void* context) {
  // The context is the pointer the constructor gave to setContext, so this cast restores the same
  // Viewer.
  return *static_cast<Viewer*>(context);
}

}  // namespace

void Viewer::errorCallback(QovViewer, void* context, QovViewerError error, void*) {
  UTIL_CHECK(context != nullptr);
  Viewer& self = viewerOf(context);
  self.mDelegate->error(self, error);
}

void Viewer::serverInitCallback(QovViewer, void* context, uint16_t width, uint16_t height,
                                const char* desktopName, const QovPixelFormat* serverFormat) {
  UTIL_CHECK(context != nullptr && serverFormat != nullptr);
  // The format becomes a value before it reaches serverInit, so nothing further down holds the
  // engine's pointer.
  viewerOf(context).serverInit(width, height, textOf(desktopName), copyPixelFormat(serverFormat));
}

void Viewer::desktopResizeCallback(QovViewer, void* context, uint16_t width, uint16_t height) {
  UTIL_CHECK(context != nullptr);
  viewerOf(context).desktopResize(width, height);
}

void Viewer::logCallback(QovViewer, void* context, const char* category, int32_t level,
                         const char* message) {
  UTIL_CHECK(context != nullptr);
  Viewer& self = viewerOf(context);
  self.mDelegate->log(self, textOf(category), level, textOf(message));
}

void Viewer::sessionProgressCallback(QovViewer, void* context, int32_t progress) {
  UTIL_CHECK(context != nullptr);
  Viewer& self = viewerOf(context);
  self.mDelegate->sessionProgress(self, progress);
}

void Viewer::serverCutTextCallback(QovViewer, void* context, const char* text, int32_t length) {
  // Cut text is taken by its length, not up to a terminator, so it may hold zero bytes; a null
  // text is accepted only when the length is 0.
  UTIL_CHECK(context != nullptr && length >= 0 && (length == 0 || text != nullptr));
  Viewer& self = viewerOf(context);
  self.mDelegate->serverCutText(
      self, length == 0 ? std::string() : std::string(text, static_cast<size_t>(length)));
}

void Viewer::frameBufferUpdateEndCallback(QovViewer, void* context,
                                          const QovRectangle* rectangles, int32_t count) {
  UTIL_CHECK(context != nullptr && (count == 0 || rectangles != nullptr));
  // The rectangles are checked but not passed on: the report uses the dirty box gathered from the
  // update locks instead.
  viewerOf(context).frameBufferUpdateEnd();
}

void Viewer::credentialsCallback(QovViewer, void* context, int32_t userNameRequired,
                                 int32_t passwordRequired) {
  UTIL_CHECK(context != nullptr);
  Viewer& self = viewerOf(context);
  // The engine's int flags become bools: any non-zero value means required.
  self.mDelegate->credentials(self, userNameRequired != 0, passwordRequired != 0);
}

void Viewer::asynchronousValidatePasswordCallback(QovViewer, void* context,
                                                  const char* passphrase) {
  UTIL_CHECK(context != nullptr);
  Viewer& self = viewerOf(context);
  // The passphrase goes straight into a wiping string and never passes through a plain
  // std::string.
  self.mDelegate->asynchronousValidatePassword(self, util::WipedString(passphrase));
}

void* Viewer::lockRectangleExCallback(QovViewer, void* context, const QovRectangle* area,
                                      int32_t* stride, QovViewerLockRectangleReason reason) {
  UTIL_CHECK(context != nullptr && area != nullptr && stride != nullptr);
  // Returns the buffer's pixel pointer, or null to refuse the lock.
  return viewerOf(context).lockRectangleEx(*area, *stride, reason);
}

void Viewer::unlockRectangleExCallback(QovViewer, void* context, const QovRectangle* area,
                                       void* pixels, QovViewerLockRectangleReason reason) {
  UTIL_CHECK(context != nullptr && area != nullptr);
  // The pixel pointer is not checked here; it goes back to the buffer as the engine gave it.
  viewerOf(context).unlockRectangleEx(*area, pixels, reason);
}

void Viewer::threadStartedCallback(QovViewer, void* context) {
  UTIL_CHECK(context != nullptr);
  Viewer& self = viewerOf(context);
  self.mDelegate->threadStarted(self);
}

void Viewer::asynchronousVerifyServerIdentityCallback(QovViewer, void* context) {
  UTIL_CHECK(context != nullptr);
  Viewer& self = viewerOf(context);
  self.mDelegate->asynchronousVerifyServerIdentity(self);
}

void Viewer::performanceResultCallback(QovViewer, void* context, const char* line) {
  UTIL_CHECK(context != nullptr);
  Viewer& self = viewerOf(context);
  self.mDelegate->performanceResult(self, textOf(line));
}

void Viewer::cursorUpdateCallback(QovViewer, void* context, const QovViewerCursor* cursor) {
  UTIL_CHECK(context != nullptr && cursor != nullptr);
  Viewer& self = viewerOf(context);
  self.mDelegate->cursorUpdate(self, cursor);
}

void Viewer::extensionEnabledCallback(QovViewer, void* context, QovExtension extension,
                                      void* extensionContext, int32_t enabled) {
  UTIL_CHECK(context != nullptr && extension != nullptr && extensionContext != nullptr);
  Viewer& self = viewerOf(context);
  // enabled becomes a bool by the same rule: any non-zero value means enabled.
  self.mDelegate->extensionEnabled(self, extension, extensionContext, enabled != 0);
}

void Viewer::extensionMessageReceivedCallback(QovViewer, void* context, QovExtension extension,
                                              void* extensionContext, const unsigned char* data,
                                              size_t length) {
  // Null data and zero-length messages fail here, the same rule sendExtensionMessage applies to
  // outgoing ones.
  UTIL_CHECK(context != nullptr && extension != nullptr && extensionContext != nullptr &&
             data != nullptr && length != 0);
  Viewer& self = viewerOf(context);
  self.mDelegate->extensionMessageReceived(self, extension, extensionContext, data, length);
}

}  // namespace viewer
