/*
 * Wraps the engine's function table. The constructor fills the table through the initialise entry
 * and builds the one callback record. viewerCreate hands that record, with the frame buffer's
 * pixel format, to the engine. Every other member takes the Viewer's engine handle and calls one
 * table entry with it. Helpers turn bools into 1/0 flags and width and height into corner
 * rectangles, and check size_t lengths before they are narrowed to int32_t. Engine strings are
 * read through ScopedSDKString into std::string or util::WipedString.
 */
#include "sdk/ViewerSDK.h"

#include <cstring>
#include <limits>

#include "sdk/ScopedSDKString.h"
#include "sdk/Viewer.h"
#include "sdk/framebuffer/ViewerFrameBuffer.h"
#include "session/PixelFormat.h"
#include "util/Assertion.h"
#include "util/Exception.h"

namespace viewer {

namespace {

// Each bool sent through this reaches the engine as 1 or 0.
int32_t flag(bool value) {
  return value ? 1 : 0;
}

// {x, y, x + width, y + height}, kept to 16 bits as the engine's rectangle.
QovRectangle rectangleOf(int16_t x, int16_t y, int16_t width, int16_t height) {
  // Width and height become the right and bottom edges: x 10 with width 100 gives right 110. The
  // sum is made in int and then narrowed, so x 30000 with width 5000 gives 35000, which does not
  // fit and becomes -30536 on two's-complement targets.
  return {x, y, static_cast<int16_t>(x + width), static_cast<int16_t>(y + height)};
}

bool fitsInt32(size_t n) {
  // The limit is compared as size_t: with a 64-bit size_t, a size of 2147483647 passes and
  // 2147483648 fails the UTIL_CHECK that calls this.
  return n <= static_cast<size_t>(std::numeric_limits<int32_t>::max());
}

}  // namespace

ViewerSDK::ViewerSDK(Initialize initialize) {
  // Zeroed first, so any entry the engine does not write stays null.
  std::memset(&mSDK, 0, sizeof mSDK);
  // A null initialise throws without calling anything, and any answer other than
  // QovViewerErrorNone throws too, so construction completes only after the engine accepted the
  // table.
  if (initialize == nullptr || initialize(&mSDK, sizeof mSDK) != QovViewerErrorNone)
    UTIL_THROW(util::Exception);

  // Zeroed so that every slot not assigned below is null. One record serves every viewer created
  // here, since the trampolines are static and reach their Viewer through the context argument.
  std::memset(&mCallbacks, 0, sizeof mCallbacks);
  mCallbacks.errorCallback = &Viewer::errorCallback;
  mCallbacks.serverInitCallback = &Viewer::serverInitCallback;
  mCallbacks.desktopResizeCallback = &Viewer::desktopResizeCallback;
  mCallbacks.logCallback = &Viewer::logCallback;
  mCallbacks.sessionProgressCallback = &Viewer::sessionProgressCallback;
  mCallbacks.serverCutTextCallback = &Viewer::serverCutTextCallback;
  mCallbacks.frameBufferUpdateEndCallback = &Viewer::frameBufferUpdateEndCallback;
  mCallbacks.credentialsCallback = &Viewer::credentialsCallback;
  mCallbacks.asynchronousValidatePasswordCallback = &Viewer::asynchronousValidatePasswordCallback;
  mCallbacks.lockRectangleExCallback = &Viewer::lockRectangleExCallback;
  mCallbacks.unlockRectangleExCallback = &Viewer::unlockRectangleExCallback;
  mCallbacks.threadStartedCallback = &Viewer::threadStartedCallback;
  mCallbacks.asynchronousVerifyServerIdentityCallback =
      &Viewer::asynchronousVerifyServerIdentityCallback;
  mCallbacks.performanceResultCallback = &Viewer::performanceResultCallback;
  mCallbacks.cursorUpdateCallback = &Viewer::cursorUpdateCallback;
}

ViewerSDK::~ViewerSDK() = default;

std::shared_ptr<Viewer> ViewerSDK::viewerCreate(
    const std::shared_ptr<ViewerFrameBuffer>& frameBuffer, ViewerDelegate* delegate) {
  // Checked before the engine is asked, so a null argument creates no engine viewer.
  UTIL_CHECK(frameBuffer != nullptr && delegate != nullptr);
  // Copied to a local so that its address can be passed; the engine viewer is created with the
  // frame buffer's own format.
  const QovPixelFormat format = frameBuffer->getPixelFormat();
  QovViewer handle = mSDK.QovViewerCreate(&mCallbacks, sizeof mCallbacks, &format);
  // The Viewer keeps this ViewerSDK as a plain pointer, so the ViewerSDK must outlive every Viewer
  // it creates.
  return std::shared_ptr<Viewer>(new Viewer(this, handle, frameBuffer, delegate));
}

QovViewerError ViewerSDK::setNativeContext(Viewer& viewer, void* context) const {
  return mSDK.QovViewerSetNativeContext(viewer.getQovViewer(), context);
}

QovViewerError ViewerSDK::registerBearer(Viewer& viewer, const std::string& name,
                                         QovBearerInitialize initialize) const {
  UTIL_CHECK(initialize != nullptr);
  return mSDK.QovViewerRegisterBearer(viewer.getQovViewer(), name.c_str(), initialize);
}

QovViewerError ViewerSDK::setSecurityTypes(Viewer& viewer,
                                           const std::vector<int32_t>& types) const {
  // Checked before the narrowing cast below. An empty vector sends count 0 with a data() that may
  // be null.
  UTIL_CHECK(fitsInt32(types.size()));
  return mSDK.QovViewerSetSecurityTypes(viewer.getQovViewer(), types.data(),
                                        static_cast<int32_t>(types.size()));
}

QovViewerError ViewerSDK::setParameter(Viewer& viewer, const std::string& name,
                                       const std::string& value) const {
  return mSDK.QovViewerSetParameter(viewer.getQovViewer(), name.c_str(), value.c_str());
}

QovViewerError ViewerSDK::setSecretParameter(Viewer& viewer, const std::string& name,
                                             const util::WipedString& value) const {
  return mSDK.QovViewerSetParameter(viewer.getQovViewer(), name.c_str(), value.c_str());
}

QovViewerError ViewerSDK::setPixelFormat(Viewer& viewer, const QovPixelFormat& format) const {
  return mSDK.QovViewerSetPixelFormat(viewer.getQovViewer(), &format);
}

QovViewerError ViewerSDK::processCommandString(Viewer& viewer,
                                               const std::string& commandString) const {
  return mSDK.QovViewerProcessCommandString(viewer.getQovViewer(), commandString.c_str());
}

QovViewerError ViewerSDK::connect(Viewer& viewer, const std::string& address) const {
  return mSDK.QovViewerConnect(viewer.getQovViewer(), address.c_str());
}

QovViewerError ViewerSDK::listen(Viewer& viewer, uint16_t port) const {
  // The second argument is always null here; the caller chooses only the port.
  return mSDK.QovViewerListen(viewer.getQovViewer(), nullptr, port);
}

void ViewerSDK::reset(Viewer& viewer) const {
  mSDK.QovViewerReset(viewer.getQovViewer());
}

void ViewerSDK::asynchronousCredentialsResult(Viewer& viewer, bool cancelled,
                                              const std::string& userName,
                                              const util::WipedString& password) const {
  // userName and password are sent as C strings even when cancelled is true.
  mSDK.QovViewerAsynchronousCredentialsResult(viewer.getQovViewer(), flag(cancelled),
                                              userName.c_str(), password.c_str());
}

void ViewerSDK::asynchronousVerifyServerIdentityResult(Viewer& viewer, bool accepted) const {
  mSDK.QovViewerAsynchronousVerifyServerIdentityResult(viewer.getQovViewer(), flag(accepted));
}

void ViewerSDK::asynchronousValidatePasswordResult(Viewer& viewer, bool valid) const {
  mSDK.QovViewerAsynchronousValidatePasswordResult(viewer.getQovViewer(), flag(valid));
}

void ViewerSDK::sendKeyEvent(Viewer& viewer, bool down, uint32_t keysym) const {
  // The keysym is passed as int32_t: values up to 0x7FFFFFFF pass unchanged, and larger ones
  // arrive negative.
  mSDK.QovViewerSendKeyEvent(viewer.getQovViewer(), flag(down), static_cast<int32_t>(keysym));
}

void ViewerSDK::sendPointerEvent(Viewer& viewer, int32_t buttonMask, uint16_t x,
                                 uint16_t y) const {
  mSDK.QovViewerSendPointerEvent(viewer.getQovViewer(), buttonMask, x, y);
}

void ViewerSDK::sendClientCutText(Viewer& viewer, const std::string& text) const {
  // The text goes with an explicit length rather than as a C string, so embedded NUL bytes are
  // sent as well.
  UTIL_CHECK(fitsInt32(text.size()));
  mSDK.QovViewerSendClientCutText(viewer.getQovViewer(), text.data(),
                                  static_cast<int32_t>(text.size()));
}

void ViewerSDK::enableDisplayUpdates(Viewer& viewer, bool enable) const {
  mSDK.QovViewerEnableDisplayUpdates(viewer.getQovViewer(), flag(enable));
}

void ViewerSDK::sendDeviceKeyEvent(Viewer& viewer, uint8_t code, int32_t value,
                                   bool down) const {
  mSDK.QovViewerSendDeviceKeyEvent(viewer.getQovViewer(), code, value, down ? 1 : 0);
}

void ViewerSDK::sendDeviceKeyOrKeyEvent(Viewer& viewer, bool down, int32_t key) const {
  mSDK.QovViewerSendDeviceKeyOrKeyEvent(viewer.getQovViewer(), flag(down), key);
}

void ViewerSDK::frameBufferRendered(Viewer& viewer) const {
  mSDK.QovViewerFrameBufferRendered(viewer.getQovViewer());
}

void ViewerSDK::frameBufferUpdateRequest(Viewer& viewer, int16_t x, int16_t y, int16_t width,
                                         int16_t height) const {
  const QovRectangle area = rectangleOf(x, y, width, height);
  mSDK.QovViewerFrameBufferUpdateRequest(viewer.getQovViewer(), &area);
}

void ViewerSDK::frameBufferUpdateRequest(Viewer& viewer, int16_t x, int16_t y, int16_t width,
                                         int16_t height, bool incremental) const {
  const QovRectangle area = rectangleOf(x, y, width, height);
  // This form calls a different entry from the overload above, and adds the incremental flag as 1
  // or 0.
  mSDK.QovViewerRequestFrameBufferUpdate(viewer.getQovViewer(), &area, flag(incremental));
}

int32_t ViewerSDK::getProperty(Viewer& viewer, QovViewerProperty property) const {
  return mSDK.QovViewerGetProperty(viewer.getQovViewer(), property);
}

std::string ViewerSDK::getPropertyString(Viewer& viewer, QovViewerProperty property) const {
  // The engine's string is held by text only for this call; the std::string returned is the one
  // toString builds.
  const ScopedSDKString text(*this,
                             mSDK.QovViewerGetPropertyString(viewer.getQovViewer(), property));
  return text.toString();
}

std::string ViewerSDK::getParameter(Viewer& viewer, const std::string& name) const {
  const ScopedSDKString text(*this, mSDK.QovViewerGetParameter(viewer.getQovViewer(),
                                                               name.c_str()));
  return text.toString();
}

std::vector<std::string> ViewerSDK::getParameterNames(Viewer& viewer) const {
  std::vector<std::string> names;
  QovViewerParameterIterator iterator;
  // The zeroed iterator is the starting state handed to the engine, which advances it through the
  // pointer on each call.
  std::memset(&iterator, 0, sizeof iterator);
  for (;;) {
    const char* name =
        mSDK.QovViewerIterateParameterNames(viewer.getQovViewer(), &iterator, sizeof iterator);
    // Either a null or an empty name ends the loop, so an empty name would also end the listing.
    // Each other name is copied into the vector before the next call.
    if (name == nullptr || *name == '\0') break;
    names.emplace_back(name);
  }
  return names;
}

QovPixelFormat ViewerSDK::getPixelFormat(Viewer& viewer) const {
  return copyPixelFormat(mSDK.QovViewerGetPixelFormat(viewer.getQovViewer()));
}

QovViewerError ViewerSDK::registerExtension(Viewer& viewer, const std::string& name,
                                            QovViewerExtensionEnabledCallback enabled,
                                            QovViewerExtensionMessageCallback message,
                                            QovExtension* extension) const {
  // All three pointers are checked together, so one null rejects the registration before the
  // engine sees it.
  UTIL_CHECK(enabled != nullptr && message != nullptr && extension != nullptr);
  return mSDK.QovViewerRegisterExtension(viewer.getQovViewer(), name.c_str(), enabled, message,
                                         extension);
}

QovViewerError ViewerSDK::sendExtensionMessage(Viewer& viewer, QovExtension extension,
                                               const void* data, size_t length) const {
  // The length stays size_t all the way to the entry, so only a nonzero check is made here, with
  // no int32 range check.
  UTIL_CHECK(extension != nullptr && data != nullptr && length != 0);
  return mSDK.QovViewerSendExtensionMessage(viewer.getQovViewer(), extension, data, length);
}

void ViewerSDK::setContext(Viewer& viewer, void* context) const {
  mSDK.QovViewerSetContext(viewer.getQovViewer(), context);
}

void ViewerSDK::destroy(Viewer& viewer) const {
  mSDK.QovViewerDestroy(viewer.getQovViewer());
}

util::WipedString ViewerSDK::generateRSAKeys(int32_t bits) const {
  // toWipedString puts the key text into a wiped string, so the result never passes through a
  // plain std::string here.
  const ScopedSDKString text(*this, mSDK.QovViewerGenerateRSAKeys(bits));
  return text.toWipedString();
}

int32_t ViewerSDK::unicodeToKeysym(int32_t character) const {
  return mSDK.QovUnicodeToKeysym(character);
}

int32_t ViewerSDK::keysymToUnicode(int32_t keysym) const {
  return mSDK.QovKeysymToUnicode(keysym);
}

int32_t ViewerSDK::platformUnicodeToKeysym(int32_t character) const {
  return mSDK.QovPlatformUnicodeToKeysym(character);
}

int32_t ViewerSDK::platformKeysymToUnicode(int32_t keysym) const {
  return mSDK.QovPlatformKeysymToUnicode(keysym);
}

void ViewerSDK::freeString(char* text) const {
  mSDK.QovViewerFreeString(text);
}

}  // namespace viewer
