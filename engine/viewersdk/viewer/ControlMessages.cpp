/*
 * Carries out each control message's execute(), mostly by handing its fields to QovViewerImplBase
 * or to the viewer's current ViewerConnection, fetched when the message runs, and storing any
 * answer in the message's result fields. Messages holding borrowed pointers override copy() with
 * private deep-copy subclasses. Each subclass is copy-constructed from the original and then
 * repoints its borrowed fields at storage it owns, so a queued copy no longer depends on the
 * poster's memory. Touch points, clipboard text and rectangles are copied at construction instead,
 * so the default copies of those messages already stand alone.
 */
#include "viewersdk/viewer/ControlMessages.h"

#include <cstring>

#include "plat/StringUtils.h"
#include "plat/WipedString.h"
#include "rfb/pixels/PixelFormat.h"
#include "viewersdk/viewer/PublicTypes.h"
#include "viewersdk/viewer/QovViewerImplBase.h"

namespace qovviewersdk {
namespace ControlMessages {

namespace {

// A wiped duplicate of `text` (null stays null).
char* duplicateWiped(plat::WipedString& storage, const char* text) {
  storage.replace(text ? plat::duplicateString(text) : nullptr);
  return storage.text();
}

bool acceptsInput(ViewerConnection* connection) {
  return connection && connection->acceptsInput();
}

// The heap copies that own duplicates of what the original referenced.

class RegisterBearerDeepCopy : public RegisterBearer {
 public:
  // The inherited copy constructor copies the borrowed pointer; reassigning name points it at the
  // owned duplicate in name_.
  explicit RegisterBearerDeepCopy(const RegisterBearer& original) : RegisterBearer(original) {
    name = duplicateWiped(name_, original.name);
  }
  // Copying through the base-class reference runs the duplicating constructor again, so the new
  // copy owns its own text rather than pointing into this object's name_.
  Message* copy() const override {
    return new RegisterBearerDeepCopy(static_cast<const RegisterBearer&>(*this));
  }

 private:
  plat::WipedString name_;
};

class SetPixelFormatDeepCopy : public SetPixelFormat {
 public:
  explicit SetPixelFormatDeepCopy(const SetPixelFormat& original) : SetPixelFormat(original) {
    // A null format, meaning the server's own, stays null.
    if (original.pixelFormat) {
      format_ = *original.pixelFormat;
      pixelFormat = &format_;
    }
  }
  Message* copy() const override {
    return new SetPixelFormatDeepCopy(static_cast<const SetPixelFormat&>(*this));
  }

 private:
  QovPixelFormat format_;
};

class SetParameterDeepCopy : public SetParameter {
 public:
  explicit SetParameterDeepCopy(const SetParameter& original) : SetParameter(original) {
    name = duplicateWiped(name_, original.name);
    value = duplicateWiped(value_, original.value);
  }
  Message* copy() const override {
    return new SetParameterDeepCopy(static_cast<const SetParameter&>(*this));
  }

 private:
  // The value may be the private key.
  plat::WipedString name_;
  plat::WipedString value_;
};

class AsynchronousCredentialsResultDeepCopy : public AsynchronousCredentialsResult {
 public:
  explicit AsynchronousCredentialsResultDeepCopy(const AsynchronousCredentialsResult& original)
      : AsynchronousCredentialsResult(original) {
    // Both credentials are duplicated into storage the copy owns, so the copy no longer refers to
    // the poster's buffers.
    username = duplicateWiped(username_, original.username);
    password = duplicateWiped(password_, original.password);
  }
  Message* copy() const override {
    return new AsynchronousCredentialsResultDeepCopy(
        static_cast<const AsynchronousCredentialsResult&>(*this));
  }

 private:
  plat::WipedString username_;
  plat::WipedString password_;
};

class SendExtensionMessageDeepCopy : public SendExtensionMessage {
 public:
  explicit SendExtensionMessageDeepCopy(const SendExtensionMessage& original)
      : SendExtensionMessage(original) {
    // Only a length that execute() accepts is copied. For a negative or oversized length,
    // execute() answers InvalidParameter before it reads data.
    if (original.data && original.length > 0 && original.length <= kMaxLength) {
      const uint8_t* bytes = static_cast<const uint8_t*>(original.data);
      data_.assign(bytes, bytes + original.length);
      data = data_.data();
    }
  }
  Message* copy() const override {
    return new SendExtensionMessageDeepCopy(static_cast<const SendExtensionMessage&>(*this));
  }

 private:
  std::vector<uint8_t> data_;
};

}  // namespace

bool RegisterBearer::execute() {
  error = viewer->registerBearer(name, initialise);
  return false;
}

Message* RegisterBearer::copy() const {
  return new RegisterBearerDeepCopy(*this);
}

bool FrameBufferRendered::execute() {
  viewer->frameBufferRendered();
  return false;
}

bool SkinFetchCallbackComplete::execute() {
  viewer->skinFetchCallbackComplete(status);
  return false;
}

bool RemoveAllSkinFetchCallbacks::execute() {
  viewer->removeAllSkinFetchCallbacks();
  return false;
}

bool RemoveSkinFetchCallback::execute() {
  viewer->removeSkinFetchCallback(id);
  return false;
}

bool AddSkinFetchCallback::execute() {
  // The id reaches the caller only through this object, so a copy would lose it; the class
  // therefore keeps the default null copy().
  id = viewer->addSkinFetchCallback(callback, context);
  return false;
}

bool SetSkin::execute() {
  // The skin pointer is never read.
  error = QovViewerErrorNotImplemented;
  return false;
}

bool EnableDisplayUpdates::execute() {
  // The connection acts on the change, so it sees the setting until now.
  ViewerConnection* connection = viewer->connection();
  if (acceptsInput(connection)) connection->enableDisplayUpdates(enable);
  viewer->setDisplayUpdatesEnabled(enable);
  return false;
}

bool GetPixelFormat::execute() {
  ViewerConnection* connection = viewer->connection();
  // Both early exits leave valid false and pixelFormat default-initialised; with no connection,
  // the chosen format is still answered.
  if (viewer->usesServerPixelFormat()) return false;
  if (connection && !connection->clientMayChoosePixelFormat()) return false;
  pixelFormat = toQovPixelFormat(viewer->chosenPixelFormat());
  valid = true;
  return false;
}

bool SetPixelFormat::validate(const QovPixelFormat& format) {
  return toPixelFormat(format).depthAndBppAreValid();
}

bool SetPixelFormat::execute() {
  ViewerConnection* connection = viewer->connection();
  if (acceptsInput(connection) && !connection->clientMayChoosePixelFormat()) {
    error = QovViewerErrorNone;
    return false;
  }
  if (!pixelFormat) {
    viewer->useServerPixelFormat();
  } else {
    // An invalid format returns before anything is stored, so the previous choice stays in force.
    if (!validate(*pixelFormat)) {
      error = QovViewerErrorInvalidParameter;
      return false;
    }
    viewer->setChosenPixelFormat(toPixelFormat(*pixelFormat));
  }
  if (acceptsInput(connection)) connection->applyPixelFormatChoice();
  error = QovViewerErrorNone;
  return false;
}

Message* SetPixelFormat::copy() const {
  return new SetPixelFormatDeepCopy(*this);
}

bool SetParameter::execute() {
  error = viewer->setParameterText(name, value);
  return false;
}

Message* SetParameter::copy() const {
  return new SetParameterDeepCopy(*this);
}

bool GetPropertyString::execute() {
  // reset() frees any text left by an earlier execute() and takes ownership of the new text, which
  // take() later hands to the caller.
  value.reset(viewer->getPropertyString(property));
  return false;
}

bool GetProperty::execute() {
  value = viewer->getProperty(property);
  return false;
}

bool GetParameter::execute() {
  value.reset(viewer->getParameterText(name));
  return false;
}

bool Reset::execute() {
  ViewerConnection* connection = viewer->connection();
  if (!viewer->isRunning() || !connection) return false;
  // Recorded first, so that whatever the close itself reports does not
  // replace the reason the application asked for.
  viewer->setError(QovViewerErrorReset);
  connection->close("Connection reset");
  return false;
}

bool SetFrameBufferAlphaMask::execute() {
  error = viewer->setFrameBufferAlphaMask(alphaMax, alphaShift);
  return false;
}

bool SetServerSideScaling::execute() {
  error = viewer->setServerSideScaling(settings);
  return false;
}

bool AsynchronousVerifyServerIdentityResult::execute() {
  viewer->verifyServerIdentityResult(verdict);
  return true;
}

bool AsynchronousValidatePasswordResult::execute() {
  viewer->validatePasswordResult(verdict);
  return false;
}

bool AsynchronousCredentialsResult::execute() {
  viewer->credentialsResult(cancelled != 0, username, password);
  return false;
}

Message* AsynchronousCredentialsResult::copy() const {
  return new AsynchronousCredentialsResultDeepCopy(*this);
}

bool LostFocus::execute() {
  ViewerConnection* connection = viewer->connection();
  // The connection is told before the viewer's focus-lost hook runs; neither runs unless the
  // connection accepts input.
  if (!acceptsInput(connection)) return false;
  connection->lostFocus();
  viewer->focusLost();
  return false;
}

bool SendDeviceKeyOrKeyEvent::execute() {
  // Key and pointer messages need only a connection, not one that accepts input, unlike the
  // messages checked with acceptsInput.
  if (ViewerConnection* connection = viewer->connection())
    connection->deviceKeyOrKeyEvent(down, keysym);
  return false;
}

bool SendDeviceKeyEvent::execute() {
  if (ViewerConnection* connection = viewer->connection())
    connection->deviceKeyEvent(code, value, down);
  return false;
}

bool SendPointerEvent::execute() {
  if (ViewerConnection* connection = viewer->connection())
    connection->pointerEvent(buttonMask, x, y);
  return false;
}

bool SendKeyEvent::execute() {
  if (ViewerConnection* connection = viewer->connection()) connection->keyEvent(down, keysym);
  return false;
}

namespace {

std::vector<QovTouchDescriptor> copyTouches(const QovTouchDescriptor* touches, int32_t count) {
  // Null touches, or a count of 0 or less, give an empty vector, so the message keeps no pointer
  // into the caller's array.
  if (!touches || count <= 0) return std::vector<QovTouchDescriptor>();
  return std::vector<QovTouchDescriptor>(touches, touches + count);
}

}  // namespace

SendTouchEvent::SendTouchEvent(QovViewerImplBase* viewer, const QovTouchDescriptor* touches,
                               int32_t count)
    : Message(viewer, KindSynchronousOutsideCallback), touches(copyTouches(touches, count)) {}

bool SendTouchEvent::execute() {
  ViewerConnection* connection = viewer->connection();
  if (acceptsInput(connection)) connection->touchEvent(touches);
  return false;
}

bool SendExtensionMessage::execute() {
  // The arguments are checked before the connection, so a length of 5000 answers InvalidParameter
  // even without a connection; a length of 0 with null data passes the check.
  if (length < 0 || length > kMaxLength || (length > 0 && !data)) {
    error = QovViewerErrorInvalidParameter;
    return false;
  }
  ViewerConnection* connection = viewer->connection();
  if (!connection) {
    error = QovViewerErrorIllegalWhileNotRunning;
    return false;
  }
  error = connection->sendExtensionMessage(extension, static_cast<const uint8_t*>(data), length);
  return false;
}

Message* SendExtensionMessage::copy() const {
  return new SendExtensionMessageDeepCopy(*this);
}

namespace {

QovRectangle rectangleOrEmpty(const QovRectangle* area) {
  if (area) return *area;
  // The zero rectangle is only a filler. hasRect, not the rectangle, tells whether the caller gave
  // one, so a given 0,0,0,0 rectangle is still passed on.
  QovRectangle none = {0, 0, 0, 0};
  return none;
}

std::vector<char> copyText(const char* text, int32_t length) {
  if (!text || length <= 0) return std::vector<char>();
  return std::vector<char>(text, text + length);
}

}  // namespace

FrameBufferUpdateRequest::FrameBufferUpdateRequest(QovViewerImplBase* viewer,
                                                   const QovRectangle* area, bool incremental,
                                                   bool forced)
    : Message(viewer, KindSynchronousOutsideCallback),
      rect(rectangleOrEmpty(area)),
      hasRect(area != nullptr),
      incremental(incremental),
      forced(forced) {}

bool FrameBufferUpdateRequest::execute() {
  ViewerConnection* connection = viewer->connection();
  if (!acceptsInput(connection)) return false;
  const plat::Rect area = toRect(rect);
  // area lives in this frame, so the pointer is valid only for the duration of the call.
  connection->frameBufferUpdateRequest(hasRect ? &area : nullptr, incremental, forced);
  return false;
}

// Members initialise in declaration order, so this->length is already clamped when sendLength is
// set. For example, text abc with length 3 and sendLength 10 gives a sendLength of 3, and
// sendLength -1 gives 0; a null text with length 3 gives a length of 0 and a sendLength of 0.
SendClientCutText::SendClientCutText(QovViewerImplBase* viewer, const char* text, int32_t length,
                                     int32_t sendLength, int32_t kind)
    : Message(viewer, kind),
      length(text && length > 0 ? length : 0),
      text(copyText(text, length)),
      sendLength(sendLength < 0              ? 0
                 : sendLength > this->length ? this->length
                                             : sendLength) {}

bool SendClientCutText::execute() {
  ViewerConnection* connection = viewer->connection();
  // With no text, the vector's data() may be null, but sendLength is then 0.
  if (acceptsInput(connection)) connection->clientCutText(text.data(), sendLength);
  return false;
}

bool ServerInitFinish::execute() {
  // ServerInitFinish and the bearer completions need only a connection, not one that accepts
  // input.
  if (ViewerConnection* connection = viewer->connection()) connection->serverInitFinish();
  return false;
}

bool OnConnectEnd::execute() {
  if (ViewerConnection* connection = viewer->connection()) connection->onConnectEndCallback(result);
  return false;
}

bool OnReadEnd::execute() {
  // The message's own reference keeps the buffer alive while the connection uses it.
  if (ViewerConnection* connection = viewer->connection())
    connection->onReadEndCallback(buffer.get(), result);
  return false;
}

bool OnWriteEnd::execute() {
  if (ViewerConnection* connection = viewer->connection())
    connection->onWriteEndCallback(buffer.get(), result);
  return false;
}

}  // namespace ControlMessages
}  // namespace qovviewersdk
