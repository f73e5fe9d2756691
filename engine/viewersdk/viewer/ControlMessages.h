// The control messages of the engine: one class per request that runs on a
// viewer's thread, each with its fixed kind (see ControlMessage.h), its
// fields and its copy rule. Entry points build them on their stack,
// dispatch them with QovViewerImplBase::dispatchControlMessage and read the
// result fields afterwards; the viewer's own callback invokers, the
// connection and the bearer completions post some of them too.
//
// While the poster waits, strings and buffers it gave are only referenced
// (SendClientCutText and SendTouchEvent copy theirs at construction); a
// heap copy duplicates them, wiping texts that may be secret (parameter
// values, credentials) before freeing them. A message holding a network
// buffer holds a reference to it for its whole life.
//
// Messages that act on the running connection do nothing while the viewer
// has none; those marked "needs input" also wait until the connection
// accepts input (ViewerConnection::acceptsInput). Every execute() answers
// false except AsynchronousVerifyServerIdentityResult's.
#ifndef QOVVIEWERSDK_CONTROLMESSAGES_H
#define QOVVIEWERSDK_CONTROLMESSAGES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "QovBearer.h"
#include "QovViewerSDK.h"
#include "common/IBuffer.h"
#include "common/RefPtr.h"
#include "viewersdk/touch/ServerSideScalingSettings.h"
#include "viewersdk/viewer/ControlMessage.h"

namespace qovviewersdk {
namespace ControlMessages {

// ---- Messages acting on the viewer -------------------------------------

// Kind 0. Registers a bearer's initialise entry under a name (see
// QovViewerImplBase::registerBearer).
class RegisterBearer : public MessageReturningErrorCode {
 public:
  RegisterBearer(QovViewerImplBase* viewer, const char* name, QovBearerInitialize initialise)
      : MessageReturningErrorCode(viewer, KindSynchronous), name(name), initialise(initialise) {}
  bool execute() override;
  Message* copy() const override;

  const char* name;
  QovBearerInitialize initialise;

 protected:
  RegisterBearer(const RegisterBearer&) = default;
};

// Kind 2. The application has shown the last frame.
class FrameBufferRendered : public Message {
 public:
  explicit FrameBufferRendered(QovViewerImplBase* viewer) : Message(viewer, KindAsynchronous) {}
  bool execute() override;
  Message* copy() const override { return new FrameBufferRendered(*this); }
};

// Kind 2. The application's answer to a skin-fetch callback: 0 asks for
// the next callback, anything else ends the fetch.
class SkinFetchCallbackComplete : public Message {
 public:
  SkinFetchCallbackComplete(QovViewerImplBase* viewer, int32_t status)
      : Message(viewer, KindAsynchronous), status(status) {}
  bool execute() override;
  Message* copy() const override { return new SkinFetchCallbackComplete(*this); }

  const int32_t status;
};

// Kind 1. Empties the skin-fetch registry.
class RemoveAllSkinFetchCallbacks : public Message {
 public:
  explicit RemoveAllSkinFetchCallbacks(QovViewerImplBase* viewer)
      : Message(viewer, KindSynchronousOutsideCallback) {}
  bool execute() override;
  Message* copy() const override { return new RemoveAllSkinFetchCallbacks(*this); }
};

// Kind 1. Removes one skin-fetch callback.
class RemoveSkinFetchCallback : public Message {
 public:
  RemoveSkinFetchCallback(QovViewerImplBase* viewer, uint32_t id)
      : Message(viewer, KindSynchronousOutsideCallback), id(id) {}
  bool execute() override;
  Message* copy() const override { return new RemoveSkinFetchCallback(*this); }

  const uint32_t id;
};

// Kind 0, no copy. Registers a skin-fetch callback; `id` answers its id.
class AddSkinFetchCallback : public Message {
 public:
  AddSkinFetchCallback(QovViewerImplBase* viewer, QovViewerSkinFetchCallback callback,
                       void* context)
      : Message(viewer, KindSynchronous), callback(callback), context(context), id(0) {}
  bool execute() override;

  const QovViewerSkinFetchCallback callback;
  void* const context;
  uint32_t id;
};

// Kind 0, no copy. Skins are not loaded by this engine: always 30
// (NotImplemented).
class SetSkin : public MessageReturningErrorCode {
 public:
  SetSkin(QovViewerImplBase* viewer, const void* skin)
      : MessageReturningErrorCode(viewer, KindSynchronous), skin(skin) {}
  bool execute() override;

  const void* const skin;
};

// Kind 1. Records the flag in the viewer; needs input to tell the
// connection.
class EnableDisplayUpdates : public Message {
 public:
  EnableDisplayUpdates(QovViewerImplBase* viewer, bool enable)
      : Message(viewer, KindSynchronousOutsideCallback), enable(enable) {}
  bool execute() override;
  Message* copy() const override { return new EnableDisplayUpdates(*this); }

  const bool enable;
};

// Kind 0. The viewer's chosen pixel format, unless it uses the server's or
// the connection does not let the client choose: `valid` tells.
class GetPixelFormat : public Message {
 public:
  explicit GetPixelFormat(QovViewerImplBase* viewer)
      : Message(viewer, KindSynchronous), pixelFormat(), valid(false) {}
  bool execute() override;
  Message* copy() const override { return new GetPixelFormat(*this); }

  QovPixelFormat pixelFormat;
  bool valid;
};

// Kind 1. The format the client asks of the server; null: the server's
// own. 23 for a format that is not valid (see validate). Nothing, 0, while
// the connection accepts input but does not let the client choose;
// otherwise the choice is stored and, when the connection accepts input,
// applied.
class SetPixelFormat : public MessageReturningErrorCode {
 public:
  SetPixelFormat(QovViewerImplBase* viewer, const QovPixelFormat* pixelFormat)
      : MessageReturningErrorCode(viewer, KindSynchronousOutsideCallback),
        pixelFormat(pixelFormat) {}
  bool execute() override;
  Message* copy() const override;

  // bpp 8, 16, 24 or 32, depth 1 to bpp, a colour-map depth of 3 to 8, and
  // every channel inside the pixel. Usable before posting.
  static bool validate(const QovPixelFormat& format);

  const QovPixelFormat* pixelFormat;

 protected:
  SetPixelFormat(const SetPixelFormat&) = default;
};

// Kind 0. Sets a parameter from text (QovViewerImplBase::setParameterText).
class SetParameter : public MessageReturningErrorCode {
 public:
  SetParameter(QovViewerImplBase* viewer, const char* name, const char* value)
      : MessageReturningErrorCode(viewer, KindSynchronous), name(name), value(value) {}
  bool execute() override;
  Message* copy() const override;

  const char* name;
  const char* value;

 protected:
  SetParameter(const SetParameter&) = default;
};

// Kind 0, no copy. A text property; `value` is owned by the message until
// taken.
class GetPropertyString : public Message {
 public:
  GetPropertyString(QovViewerImplBase* viewer, QovViewerProperty property)
      : Message(viewer, KindSynchronous), property(property) {}
  bool execute() override;
  // The text, now the caller's (new[]); null when none.
  char* take() { return value.release(); }

  const QovViewerProperty property;
  std::unique_ptr<char[]> value;
};

// Kind 0, no copy. An integer property.
class GetProperty : public Message {
 public:
  GetProperty(QovViewerImplBase* viewer, QovViewerProperty property)
      : Message(viewer, KindSynchronous), property(property), value(0) {}
  bool execute() override;

  const QovViewerProperty property;
  int32_t value;
};

// Kind 0, no copy. A parameter's value as text ("<secret>" for the private
// key), owned by the message until taken; null for an unknown name.
class GetParameter : public Message {
 public:
  GetParameter(QovViewerImplBase* viewer, const char* name)
      : Message(viewer, KindSynchronous), name(name) {}
  bool execute() override;
  char* take() { return value.release(); }

  const char* const name;
  std::unique_ptr<char[]> value;
};

// Kind 1. With a connection: records 11 (Reset) unless an error is
// recorded, and closes the connection with "Connection reset".
class Reset : public Message {
 public:
  explicit Reset(QovViewerImplBase* viewer) : Message(viewer, KindSynchronousOutsideCallback) {}
  bool execute() override;
  Message* copy() const override { return new Reset(*this); }
};

// Kind 1 (a copy keeps the kind given). The frame buffer's alpha channel
// (QovViewerImplBase::setFrameBufferAlphaMask).
class SetFrameBufferAlphaMask : public MessageReturningErrorCode {
 public:
  SetFrameBufferAlphaMask(QovViewerImplBase* viewer, uint16_t alphaMax, uint8_t alphaShift,
                          int32_t kind = KindSynchronousOutsideCallback)
      : MessageReturningErrorCode(viewer, kind), alphaMax(alphaMax), alphaShift(alphaShift) {}
  bool execute() override;
  Message* copy() const override { return new SetFrameBufferAlphaMask(*this); }

  const uint16_t alphaMax;
  const uint8_t alphaShift;
};

// Kind 1. The application's scaling request
// (QovViewerImplBase::setServerSideScaling).
class SetServerSideScaling : public MessageReturningErrorCode {
 public:
  SetServerSideScaling(QovViewerImplBase* viewer, const ServerSideScalingSettings& settings)
      : MessageReturningErrorCode(viewer, KindSynchronousOutsideCallback), settings(settings) {}
  bool execute() override;
  Message* copy() const override { return new SetServerSideScaling(*this); }

  const ServerSideScalingSettings settings;
};

// ---- The application's answers -----------------------------------------

// Kind 1; also queued by the viewer when it decides without the
// application. Ends the identity question; answers true so that the
// connection loop reads the bytes held back meanwhile.
class AsynchronousVerifyServerIdentityResult : public Message {
 public:
  AsynchronousVerifyServerIdentityResult(QovViewerImplBase* viewer, int32_t verdict)
      : Message(viewer, KindSynchronousOutsideCallback), verdict(verdict) {}
  bool execute() override;
  Message* copy() const override { return new AsynchronousVerifyServerIdentityResult(*this); }

  const int32_t verdict;  // 0 rejects
};

// Kind 2. The passphrase verdict (non-zero: valid).
class AsynchronousValidatePasswordResult : public Message {
 public:
  AsynchronousValidatePasswordResult(QovViewerImplBase* viewer, int32_t verdict)
      : Message(viewer, KindAsynchronous), verdict(verdict) {}
  bool execute() override;
  Message* copy() const override { return new AsynchronousValidatePasswordResult(*this); }

  const int32_t verdict;
};

// Kind 1. The application's credentials, or its refusal (cancelled), which
// throws rfb::AuthCancelledException on the viewer thread.
class AsynchronousCredentialsResult : public Message {
 public:
  AsynchronousCredentialsResult(QovViewerImplBase* viewer, const char* username,
                                const char* password, int32_t cancelled)
      : Message(viewer, KindSynchronousOutsideCallback),
        username(username),
        password(password),
        cancelled(cancelled) {}
  bool execute() override;
  Message* copy() const override;

  const char* username;
  const char* password;
  const int32_t cancelled;

 protected:
  AsynchronousCredentialsResult(const AsynchronousCredentialsResult&) = default;
};

// ---- Messages for the connection ---------------------------------------

// Kind 1, needs input. Sends the touch points still held, then calls the
// viewer's focus-lost hook.
class LostFocus : public Message {
 public:
  explicit LostFocus(QovViewerImplBase* viewer) : Message(viewer, KindSynchronousOutsideCallback) {}
  bool execute() override;
  Message* copy() const override { return new LostFocus(*this); }
};

// Kind 1. A key as a device key when it has one, else an ordinary key.
class SendDeviceKeyOrKeyEvent : public Message {
 public:
  SendDeviceKeyOrKeyEvent(QovViewerImplBase* viewer, bool down, uint32_t keysym)
      : Message(viewer, KindSynchronousOutsideCallback), down(down), keysym(keysym) {}
  bool execute() override;
  Message* copy() const override { return new SendDeviceKeyOrKeyEvent(*this); }

  const bool down;
  const uint32_t keysym;
};

// Kind 1. One device key message.
class SendDeviceKeyEvent : public Message {
 public:
  SendDeviceKeyEvent(QovViewerImplBase* viewer, uint8_t code, uint32_t value, bool down)
      : Message(viewer, KindSynchronousOutsideCallback), code(code), value(value), down(down) {}
  bool execute() override;
  Message* copy() const override { return new SendDeviceKeyEvent(*this); }

  const uint8_t code;
  const uint32_t value;
  const bool down;
};

// Kind 1.
class SendPointerEvent : public Message {
 public:
  SendPointerEvent(QovViewerImplBase* viewer, int32_t buttonMask, uint16_t x, uint16_t y)
      : Message(viewer, KindSynchronousOutsideCallback), buttonMask(buttonMask), x(x), y(y) {}
  bool execute() override;
  Message* copy() const override { return new SendPointerEvent(*this); }

  const int32_t buttonMask;
  const uint16_t x;
  const uint16_t y;
};

// Kind 1.
class SendKeyEvent : public Message {
 public:
  SendKeyEvent(QovViewerImplBase* viewer, bool down, uint32_t keysym)
      : Message(viewer, KindSynchronousOutsideCallback), down(down), keysym(keysym) {}
  bool execute() override;
  Message* copy() const override { return new SendKeyEvent(*this); }

  const bool down;
  const uint32_t keysym;
};

// Kind 1, needs input. The touch points, copied at construction.
class SendTouchEvent : public Message {
 public:
  // A negative count or null touches copy nothing.
  SendTouchEvent(QovViewerImplBase* viewer, const QovTouchDescriptor* touches, int32_t count);
  bool execute() override;
  Message* copy() const override { return new SendTouchEvent(*this); }

  const std::vector<QovTouchDescriptor> touches;
};

// Kind 1. One message of an application extension: 23 for a length below
// 0 or above 4096, 35 (IllegalWhileNotRunning) without a connection, else
// what the connection answers.
class SendExtensionMessage : public MessageReturningErrorCode {
 public:
  SendExtensionMessage(QovViewerImplBase* viewer, QovExtension extension, const void* data,
                       int32_t length)
      : MessageReturningErrorCode(viewer, KindSynchronousOutsideCallback),
        length(length),
        data(data),
        extension(extension) {}
  bool execute() override;
  Message* copy() const override;

  static constexpr int32_t kMaxLength = 4096;

  int32_t length;
  const void* data;
  QovExtension extension;

 protected:
  SendExtensionMessage(const SendExtensionMessage&) = default;
};

// Kind 1, needs input. An update request: the forced form writes a
// non-incremental request at once; the regular form is the connection's
// ordinary request with `incremental`. Without a rectangle, the whole frame
// buffer.
class FrameBufferUpdateRequest : public Message {
 public:
  FrameBufferUpdateRequest(QovViewerImplBase* viewer, const QovRectangle* area, bool incremental,
                           bool forced);
  bool execute() override;
  Message* copy() const override { return new FrameBufferUpdateRequest(*this); }

  const QovRectangle rect;
  const bool hasRect;
  const bool incremental;
  const bool forced;
};

// Kind 1 (a copy keeps the kind given), needs input. Client clipboard
// text: `length` bytes copied at construction, of which `sendLength` are
// sent. A negative length or a null text copy nothing; sendLength is kept
// within 0 to length.
class SendClientCutText : public Message {
 public:
  SendClientCutText(QovViewerImplBase* viewer, const char* text, int32_t length, int32_t sendLength,
                    int32_t kind = KindSynchronousOutsideCallback);
  bool execute() override;
  Message* copy() const override { return new SendClientCutText(*this); }

  const int32_t length;
  const std::vector<char> text;
  const int32_t sendLength;
};

// Kind 2; queued by the connection right after the server-init callback,
// so the kind-1 calls made inside that callback run first.
class ServerInitFinish : public Message {
 public:
  explicit ServerInitFinish(QovViewerImplBase* viewer) : Message(viewer, KindAsynchronous) {}
  bool execute() override;
  Message* copy() const override { return new ServerInitFinish(*this); }
};

// ---- Bearer completions (kind 2, from the bearer's thread) -------------

class OnConnectEnd : public Message {
 public:
  OnConnectEnd(QovViewerImplBase* viewer, QovBearerError result)
      : Message(viewer, KindAsynchronous), result(result) {}
  bool execute() override;
  Message* copy() const override { return new OnConnectEnd(*this); }

  const QovBearerError result;
};

// Holds a reference to the buffer for as long as it exists, queued copies
// included.
class OnReadEnd : public Message {
 public:
  OnReadEnd(QovViewerImplBase* viewer, qov::IBuffer* buffer, size_t result)
      : Message(viewer, KindAsynchronous),
        buffer(qov::RefPtr<qov::IBuffer>::retain(buffer)),
        result(result) {}
  bool execute() override;
  Message* copy() const override { return new OnReadEnd(*this); }

  const qov::RefPtr<qov::IBuffer> buffer;
  const size_t result;
};

// Holds a reference to the buffer, as OnReadEnd.
class OnWriteEnd : public Message {
 public:
  OnWriteEnd(QovViewerImplBase* viewer, qov::IBuffer* buffer, size_t result)
      : Message(viewer, KindAsynchronous),
        buffer(qov::RefPtr<qov::IBuffer>::retain(buffer)),
        result(result) {}
  bool execute() override;
  Message* copy() const override { return new OnWriteEnd(*this); }

  const qov::RefPtr<qov::IBuffer> buffer;
  const size_t result;
};

}  // namespace ControlMessages
}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_CONTROLMESSAGES_H
