/*
 * Implements the functions placed in the SDK's entry-point table and copies them into a caller's
 * table. Each entry checks its arguments, then either calls the viewer directly or builds a
 * control message and dispatches it, reading the answer back from the message's fields. guard()
 * runs the work that can throw: it logs any exception against the viewer's log source (or the
 * SDK's) and returns a fixed failure value, so no exception leaves an entry. fillEntryPoints
 * copies entries only up to the size the caller declares.
 */
#include "viewersdk/sdk/EntryPoints.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "bearers/cache/BearerCache.h"
#include "crypto/CryptoThreading.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSource.h"
#include "rfb/EncodingNames.h"
#include "viewersdk/errors/ErrorNames.h"
#include "viewersdk/keysyms/Keysyms.h"
#include "viewersdk/sdk/CutTextLimit.h"
#include "viewersdk/sdk/RSAKeyText.h"
#include "viewersdk/sdk/ViewerFactory.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/viewer/PublicTypes.h"
#include "viewersdk/viewer/QovExtensionImpl.h"
#include "viewersdk/viewer/QovViewerImplBase.h"

namespace qovviewersdk {

namespace {

namespace cm = ControlMessages;

// The log source used when no viewer is at hand, either because the entry has none or because the
// viewer is null.
const plat::LogSource kLog("ViewerSDK");

// ---- The boundary --------------------------------------------------------

void logFailure(QovViewer v, const char* entry, const char* what) noexcept {
  // Any throw while logging is swallowed, so guard stays noexcept even when logging fails.
  try {
    const plat::LogSource& log = v ? v->logSource() : kLog;
    log.error("%s failed: %s", entry, what ? what : "");
  } catch (...) {
  }
}

// Runs `body`; whatever it throws is logged and `failure` answered.
template <typename R, typename F>
R guard(QovViewer v, const char* entry, R failure, F&& body) noexcept {
  // Three catch clauses let the message come from what() when the exception provides one.
  try {
    return body();
  } catch (const plat::Exception& e) {
    logFailure(v, entry, e.what());
  } catch (const std::exception& e) {
    logFailure(v, entry, e.what());
  } catch (...) {
    logFailure(v, entry, "unknown exception");
  }
  return failure;
}

// The same for an entry that answers an error: 27 (Failed) on a throw.
template <typename F>
QovViewerError guardError(QovViewer v, const char* entry, F&& body) noexcept {
  return guard(v, entry, QovViewerError(QovViewerErrorFailed), std::forward<F>(body));
}

template <typename F>
void guardVoid(QovViewer v, const char* entry, F&& body) noexcept {
  // guard needs a return type, so the void body is wrapped in a lambda returning 0, and the 0
  // failure value is thrown away.
  guard(v, entry, 0, [&body] {
    body();
    return 0;
  });
}

// Runs `message` through its viewer; answers its error field.
QovViewerError dispatchForError(cm::MessageReturningErrorCode& message) {
  // The message carries its own viewer; its error field is read after dispatch has run it.
  message.viewer->dispatchControlMessage(message);
  return message.error;
}

// The record entry 46 hands out, one per viewer, kept until the viewer is
// destroyed.
class PixelFormatRecords {
 public:
  // Keeps one record per viewer and returns a pointer to it that stays valid until forget(). A
  // later call for the same viewer overwrites that same record, so pointers already handed out see
  // the new format.
  const QovPixelFormat* store(QovViewer v, const QovPixelFormat& format) {
    // The map is shared by all viewers, so every access holds the mutex.
    std::lock_guard<std::mutex> hold(mutex_);
    std::unique_ptr<QovPixelFormat>& record = records_[v];
    if (!record) record.reset(new QovPixelFormat());
    *record = format;
    return record.get();
  }
  void forget(QovViewer v) {
    std::lock_guard<std::mutex> hold(mutex_);
    records_.erase(v);
  }

 private:
  std::mutex mutex_;
  std::map<QovViewer, std::unique_ptr<QovPixelFormat>> records_;
};

PixelFormatRecords& pixelFormatRecords() {
  // Never deleted, so there is no destructor for it to run at exit.
  static PixelFormatRecords* records = new PixelFormatRecords();
  return *records;
}

// Kind 0: reads "MaxCutText" where the viewer's parameters are used, so that
// a change made on the viewer thread is never read half-way.
class ReadMaxCutText : public cm::Message {
 public:
  explicit ReadMaxCutText(QovViewerImplBase* viewer) : Message(viewer, cm::KindSynchronous) {}
  // Copies the value into the message, where the calling entry reads it after dispatch.
  bool execute() override {
    value = viewer->parameters().maxCutText.getInt();
    return false;
  }
  int32_t value = 0;
};

// ---- Direct entries: process and strings -------------------------------

void sdkUninitialize() {
  guardVoid(nullptr, "QovViewerSDKUninitialize", [] {
    BearerCache::instance().clear();
    crypto::shutdownCryptoThreading();
  });
}

// Returns a new[] buffer that ends in a terminator, or null on failure.
char* allocString(const char* text, int32_t length) {
  return guard(nullptr, "QovViewerAllocString", static_cast<char*>(nullptr), [&]() -> char* {
    if (text) {
      // A negative length means the text ends at its NUL. Otherwise exactly length bytes are
      // copied, embedded NULs included, and a terminator is added.
      const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
      char* copy = new char[n + 1];
      std::memcpy(copy, text, n);
      copy[n] = '\0';
      return copy;
    }
    // With no text, a length n gives n+1 zero bytes and a negative length gives null.
    if (length < 0) return nullptr;
    char* zeros = new char[static_cast<size_t>(length) + 1];
    std::memset(zeros, 0, static_cast<size_t>(length) + 1);
    return zeros;
  });
}

void freeString(char* text) {
  if (!text) return;
  // Writing through a volatile pointer makes each zeroing store happen before delete[]; only the
  // bytes before the first NUL are cleared.
  volatile char* p = text;
  while (*p) *p++ = '\0';
  delete[] text;
}

char* generateRSAKeys(int32_t bits) {
  return guard(nullptr, "QovViewerGenerateRSAKeys", static_cast<char*>(nullptr), [bits] {
    char* text = generateRSAKeyText(bits);
    // A null result is logged as a refusal because the size is under kMinimumRSAKeyBits.
    if (!text)
      kLog.error("RSA key of %d bits refused: at least %d needed", bits, kMinimumRSAKeyBits);
    return text;
  });
}

int32_t platformUnicodeToKeysym(int32_t value) {
  return unicodeToKeysym(static_cast<uint32_t>(value)) != 0 ? -1 : value;
}

int32_t platformKeysymToUnicode(int32_t value) {
  return keysymToUnicode(static_cast<uint32_t>(value)) != 0 ? -1 : value;
}

int32_t unicodeToKeysymEntry(int32_t codePoint) {
  const uint32_t keysym = unicodeToKeysym(static_cast<uint32_t>(codePoint));
  // 0 from the lookup means no mapping and is answered as -1; the same holds for the reverse
  // lookup below.
  return keysym != 0 ? static_cast<int32_t>(keysym) : -1;
}

int32_t keysymToUnicodeEntry(int32_t keysym) {
  const uint32_t codePoint = keysymToUnicode(static_cast<uint32_t>(keysym));
  return codePoint != 0 ? static_cast<int32_t>(codePoint) : -1;
}

const char* getEncodingName(int32_t encoding) {
  return guard(nullptr, "QovViewerGetEncodingName", static_cast<const char*>(nullptr),
               [encoding] { return rfb::encodingName(encoding); });
}

const char* getErrorName(QovViewerError error) {
  return viewerErrorName(error);
}

void doNothing() {}
QovViewerError notImplemented() {
  return QovViewerErrorNotImplemented;
}

// ---- Direct entries: the viewer ----------------------------------------

QovViewer create(const QovViewerCallbacks* callbacks, size_t callbacksSize,
                 const QovPixelFormat* frameBufferFormat) {
  return guard(nullptr, "QovViewerCreate", static_cast<QovViewer>(nullptr), [&]() -> QovViewer {
    // Only a true-colour frame-buffer format creates a viewer; a null or other format answers
    // null.
    if (!frameBufferFormat || !frameBufferFormat->trueColour) return nullptr;
    return createViewer(callbacks, callbacksSize, toPixelFormat(*frameBufferFormat));
  });
}

void destroy(QovViewer v) {
  guardVoid(v, "QovViewerDestroy", [v] {
    if (!v) return;
    // From inside a callback the viewer refuses (and stays).
    const bool refused = v->isViewerThread();
    QovViewerImplBase::destroy(v);
    // The pixel-format record is dropped only when destruction went ahead. After a refusal the
    // record stays, so the pointer getPixelFormat handed out still points at it.
    if (!refused) pixelFormatRecords().forget(v);
  });
}

QovViewerError connect(QovViewer v, const char* address) {
  return guardError(v, "QovViewerConnect", [&]() -> QovViewerError {
    // A null viewer or address answers InvalidParameter before any command string is built.
    if (!v || !address) return QovViewerErrorInvalidParameter;
    // An address the builder rejects starts a session with an empty command
    // string, which the viewer thread reports as 18 (InvalidCommandString).
    plat::DString text;
    CommandString::buildConnectString(text, address);
    return v->start(text.c_str() ? text.c_str() : "", false);
  });
}

QovViewerError listen(QovViewer v, void* /*reserved*/, uint16_t port) {
  return guardError(v, "QovViewerListen", [&]() -> QovViewerError {
    if (!v) return QovViewerErrorInvalidParameter;
    plat::DString text;
    CommandString::buildListenString(text, port);
    return v->start(text.c_str() ? text.c_str() : "", false);
  });
}

QovViewerError processCommandString(QovViewer v, const char* commandString) {
  return guardError(v, "QovViewerProcessCommandString", [&]() -> QovViewerError {
    if (!v || !commandString) return QovViewerErrorInvalidParameter;
    // The caller's command string goes to start() as given, not rebuilt as connect and listen do.
    return v->start(commandString, true);
  });
}

const char* iterateParameterNames(QovViewer v, QovViewerParameterIterator* iterator,
                                  size_t iteratorSize) {
  return guard(v, "QovViewerIterateParameterNames", static_cast<const char*>(nullptr),
               [&]() -> const char* {
                 // An iterator smaller than the struct is refused before any of its fields are
                 // read or written.
                 if (!v || !iterator || iteratorSize < sizeof(QovViewerParameterIterator))
                   return nullptr;
                 // Each call walks the viewer's parameter list from its head.
                 plat::ConfigParameter* p = v->parameters().head;
                 if (iterator->started) {
                   // The record is the caller's memory: follow it only to a
                   // parameter of this viewer.
                   while (p && p != iterator->current) p = p->getNext();
                   // If the stored current parameter is not found, p is null and the iterator is
                   // reset below.
                   if (p) p = p->getNext();
                 }
                 while (p && p->isHidden()) p = p->getNext();
                 if (!p) {
                   // At the end the iterator is cleared, so the next call starts again from the
                   // first name.
                   iterator->started = 0;
                   iterator->current = nullptr;
                   return nullptr;
                 }
                 iterator->started = 1;
                 iterator->current = p;
                 return p->getName();
               });
}

void setContext(QovViewer v, void* context) {
  if (v) v->setContext(context);
}

void* getContext(QovViewer v) {
  return v ? v->getContext() : nullptr;
}

QovViewerError setSecurityTypes(QovViewer v, const int32_t* types, int32_t count) {
  return guardError(v, "QovViewerSetSecurityTypes", [&]() -> QovViewerError {
    if (!v) return QovViewerErrorInvalidParameter;
    return v->setSecurityTypes(types, count);
  });
}

QovViewerError setBearerConfiguration(QovViewer v, const char* name, const char* value) {
  return guardError(v, "QovViewerSetBearerConfiguration", [&]() -> QovViewerError {
    if (!v) return QovViewerErrorInvalidParameter;
    return v->setBearerConfiguration(name, value);
  });
}

QovViewerError setNativeContext(QovViewer v, void* nativeContext) {
  return guardError(v, "QovViewerSetNativeContext", [&]() -> QovViewerError {
    if (!v) return QovViewerErrorInvalidParameter;
    return v->setNativeContext(nativeContext);
  });
}

QovViewerError registerExtension(QovViewer v, const char* name,
                                 QovViewerExtensionEnabledCallback enabled,
                                 QovViewerExtensionMessageCallback message, QovExtension* out) {
  return guardError(v, "QovViewerRegisterExtension", [&]() -> QovViewerError {
    // The handle reads as null whenever registration fails.
    if (out) *out = nullptr;
    if (!v) return QovViewerErrorInvalidParameter;
    return v->registerExtension(name, enabled, message, out);
  });
}

// The viewer argument is not read: the handle is the extension itself.
void setExtensionContext(QovViewer /*v*/, QovExtension extension, void* context) {
  // A null extension handle is ignored, and reading from one answers a null context.
  if (extension) extension->setContext(context);
}

void* getExtensionContext(QovViewer /*v*/, QovExtension extension) {
  return extension ? extension->context() : nullptr;
}

// ---- Message entries -----------------------------------------------------

void reset(QovViewer v) {
  guardVoid(v, "QovViewerReset", [v] {
    if (v) v->reset(false);
  });
}

int32_t getProperty(QovViewer v, QovViewerProperty key) {
  return guard(v, "QovViewerGetProperty", 0, [&] {
    // A null viewer and a throw both answer 0.
    if (!v) return 0;
    cm::GetProperty message(v, key);
    v->dispatchControlMessage(message);
    return message.value;
  });
}

char* getPropertyString(QovViewer v, QovViewerProperty key) {
  return guard(v, "QovViewerGetPropertyString", static_cast<char*>(nullptr), [&]() -> char* {
    if (!v) return nullptr;
    cm::GetPropertyString message(v, key);
    v->dispatchControlMessage(message);
    return message.take();
  });
}

char* getParameter(QovViewer v, const char* name) {
  return guard(v, "QovViewerGetParameter", static_cast<char*>(nullptr), [&]() -> char* {
    // A null viewer or name answers null without dispatching.
    if (!v || !name) return nullptr;
    cm::GetParameter message(v, name);
    v->dispatchControlMessage(message);
    return message.take();
  });
}

QovViewerError setParameter(QovViewer v, const char* name, const char* value) {
  return guardError(v, "QovViewerSetParameter", [&]() -> QovViewerError {
    // Each of the three pointers must be present before a message is built.
    if (!v || !name || !value) return QovViewerErrorInvalidParameter;
    cm::SetParameter message(v, name, value);
    return dispatchForError(message);
  });
}

QovViewerError setPixelFormat(QovViewer v, const QovPixelFormat* format) {
  return guardError(v, "QovViewerSetPixelFormat", [&]() -> QovViewerError {
    if (!v) return QovViewerErrorInvalidParameter;
    // A null format is allowed and passed on in the message; a non-null format must pass
    // validate() first.
    if (format && !cm::SetPixelFormat::validate(*format)) return QovViewerErrorInvalidParameter;
    cm::SetPixelFormat message(v, format);
    return dispatchForError(message);
  });
}

const QovPixelFormat* getPixelFormat(QovViewer v) {
  return guard(v, "QovViewerGetPixelFormat", static_cast<const QovPixelFormat*>(nullptr),
               [&]() -> const QovPixelFormat* {
                 if (!v) return nullptr;
                 cm::GetPixelFormat message(v);
                 v->dispatchControlMessage(message);
                 // When the viewer has no valid format the answer is null, and any earlier record
                 // is left as it was.
                 if (!message.valid) return nullptr;
                 return pixelFormatRecords().store(v, message.pixelFormat);
               });
}

// Dispatches a message whose entry answers nothing.
template <typename M, typename... Args>
void post(QovViewer v, const char* entry, Args&&... args) {
  // Builds a message of type M from the arguments, dispatches it and ignores any result; a null
  // viewer does nothing.
  guardVoid(v, entry, [&] {
    if (!v) return;
    M message(v, std::forward<Args>(args)...);
    v->dispatchControlMessage(message);
  });
}

void sendKeyEvent(QovViewer v, int32_t down, int32_t keysym) {
  // Any nonzero down counts as pressed, and the keysym's bits are passed on as unsigned.
  post<cm::SendKeyEvent>(v, "QovViewerSendKeyEvent", down != 0, static_cast<uint32_t>(keysym));
}

void sendPointerEvent(QovViewer v, int32_t buttonMask, uint16_t x, uint16_t y) {
  post<cm::SendPointerEvent>(v, "QovViewerSendPointerEvent", buttonMask, x, y);
}

void enableDisplayUpdates(QovViewer v, int32_t enable) {
  post<cm::EnableDisplayUpdates>(v, "QovViewerEnableDisplayUpdates", enable != 0);
}

void sendDeviceKeyEvent(QovViewer v, uint8_t code, int32_t value, uint8_t down) {
  post<cm::SendDeviceKeyEvent>(v, "QovViewerSendDeviceKeyEvent", code, static_cast<uint32_t>(value),
                               down != 0);
}

void sendDeviceKeyOrKeyEvent(QovViewer v, int32_t down, int32_t keysym) {
  post<cm::SendDeviceKeyOrKeyEvent>(v, "QovViewerSendDeviceKeyOrKeyEvent", down != 0,
                                    static_cast<uint32_t>(keysym));
}

QovViewerError setSkin(QovViewer v, const void* skin) {
  return guardError(v, "QovViewerSetSkin", [&]() -> QovViewerError {
    if (!v) return QovViewerErrorInvalidParameter;
    cm::SetSkin message(v, skin);
    return dispatchForError(message);
  });
}

uint32_t addSkinFetchCallback(QovViewer v, QovViewerSkinFetchCallback callback, void* data) {
  return guard(v, "QovViewerAddSkinFetchCallback", 0u, [&] {
    // 0 is the failure answer, for a null viewer, a null callback or a throw.
    if (!v || !callback) return 0u;
    cm::AddSkinFetchCallback message(v, callback, data);
    v->dispatchControlMessage(message);
    return message.id;
  });
}

void removeSkinFetchCallback(QovViewer v, uint32_t id) {
  post<cm::RemoveSkinFetchCallback>(v, "QovViewerRemoveSkinFetchCallback", id);
}

void removeAllSkinFetchCallbacks(QovViewer v) {
  post<cm::RemoveAllSkinFetchCallbacks>(v, "QovViewerRemoveAllSkinFetchCallbacks");
}

void skinFetchCallbackComplete(QovViewer v, int32_t done) {
  post<cm::SkinFetchCallbackComplete>(v, "QovViewerSkinFetchCallbackComplete", done);
}

void sendClientCutText(QovViewer v, const char* text, int32_t length) {
  guardVoid(v, "QovViewerSendClientCutText", [&] {
    // A negative length, or a length with no text, posts nothing.
    if (!v || length < 0 || (!text && length > 0)) return;
    // The copy lets the conversion rewrite bytes without touching the caller's buffer. A zero
    // length with null text gives an empty copy.
    std::vector<char> copy(text, text + length);
    v->convertOutgoingClipboardText(copy.data(), length);
    // The limit is read on the viewer's side before the prefix is measured.
    ReadMaxCutText limit(v);
    v->dispatchControlMessage(limit);
    // The message gets both the full length and the prefix to send. With MaxCutText 0 or below,
    // all bytes are sent.
    const int32_t sendLength = cutTextSendLength(copy.data(), length, limit.value);
    cm::SendClientCutText message(v, copy.data(), length, sendLength);
    v->dispatchControlMessage(message);
  });
}

void requestFrameBufferUpdate(QovViewer v, const QovRectangle* area, int32_t incremental) {
  // The two FrameBufferUpdateRequest entries differ in the last flag: false here, and true in the
  // next entry, which always asks for a non-incremental update.
  post<cm::FrameBufferUpdateRequest>(v, "QovViewerRequestFrameBufferUpdate", area, incremental != 0,
                                     false);
}

void frameBufferUpdateRequest(QovViewer v, const QovRectangle* area) {
  post<cm::FrameBufferUpdateRequest>(v, "QovViewerFrameBufferUpdateRequest", area, false, true);
}

void asynchronousCredentialsResult(QovViewer v, int32_t cancel, const char* userName,
                                   const char* password) {
  // A missing text answers as an empty one: the handshake then fails in the
  // ordinary way instead of waiting for an answer that never comes.
  post<cm::AsynchronousCredentialsResult>(v, "QovViewerAsynchronousCredentialsResult",
                                          userName ? userName : "", password ? password : "",
                                          cancel);
}

void asynchronousValidatePasswordResult(QovViewer v, int32_t valid) {
  post<cm::AsynchronousValidatePasswordResult>(v, "QovViewerAsynchronousValidatePasswordResult",
                                               valid);
}

QovViewerError sendExtensionMessage(QovViewer v, QovExtension extension, const void* data,
                                    size_t length) {
  return guardError(v, "QovViewerSendExtensionMessage", [&]() -> QovViewerError {
    // The length is checked whole, before it is narrowed.
    if (!v || !extension || (length != 0 && !data) ||
        length > static_cast<size_t>(cm::SendExtensionMessage::kMaxLength))
      return QovViewerErrorInvalidParameter;
    cm::SendExtensionMessage message(v, extension, data, static_cast<int32_t>(length));
    return dispatchForError(message);
  });
}

void asynchronousVerifyServerIdentityResult(QovViewer v, int32_t accepted) {
  post<cm::AsynchronousVerifyServerIdentityResult>(
      v, "QovViewerAsynchronousVerifyServerIdentityResult", accepted);
}

void frameBufferRendered(QovViewer v) {
  post<cm::FrameBufferRendered>(v, "QovViewerFrameBufferRendered");
}

QovViewerError registerBearer(QovViewer v, const char* name, QovBearerInitialize initialize) {
  return guardError(v, "QovViewerRegisterBearer", [&]() -> QovViewerError {
    if (!v || !name) return QovViewerErrorInvalidParameter;
    cm::RegisterBearer message(v, name, initialize);
    return dispatchForError(message);
  });
}

QovViewerError setServerSideScaling(QovViewer v, int32_t first, int32_t second, int32_t flag) {
  return guardError(v, "QovViewerSetServerSideScaling", [&]() -> QovViewerError {
    // The scaling values are checked before a settings object is built from them.
    if (!v || !ServerSideScalingSettings::acceptable(first, second))
      return QovViewerErrorInvalidParameter;
    cm::SetServerSideScaling message(v, ServerSideScalingSettings(first, second, flag != 0));
    return dispatchForError(message);
  });
}

QovViewerError setFrameBufferAlphaMask(QovViewer v, uint16_t alphaMax, uint8_t alphaShift) {
  return guardError(v, "QovViewerSetFrameBufferAlphaMask", [&]() -> QovViewerError {
    if (!v) return QovViewerErrorInvalidParameter;
    // This one calls the viewer directly instead of dispatching a message.
    return v->requestFrameBufferAlphaMask(alphaMax, alphaShift);
  });
}

void sendTouchEvent(QovViewer v, const QovTouchDescriptor* touches, int32_t count) {
  guardVoid(v, "QovViewerSendTouchEvent", [&] {
    // A negative count, or a positive count with no array, sends nothing.
    if (!v || count < 0 || (!touches && count > 0)) return;
    cm::SendTouchEvent message(v, touches, count);
    v->dispatchControlMessage(message);
  });
}

void lostFocus(QovViewer v) {
  post<cm::LostFocus>(v, "QovViewerLostFocus");
}

// ---- The table -----------------------------------------------------------

QovViewerSDK everyEntry() {
  QovViewerSDK t;
  // Zeroed first, so every slot not assigned below holds a null pointer.
  std::memset(&t, 0, sizeof(t));
  t.QovViewerSDKUninitialize = sdkUninitialize;
  t.QovViewerAllocString = allocString;
  t.QovViewerFreeString = freeString;
  t.QovViewerCreate = create;
  t.QovViewerDestroy = destroy;
  t.QovViewerConnect = connect;
  t.QovViewerReset = reset;
  t.QovViewerGetProperty = getProperty;
  t.QovViewerGetParameter = getParameter;
  t.QovViewerSetParameter = setParameter;
  t.QovViewerIterateParameterNames = iterateParameterNames;
  t.QovViewerSetContext = setContext;
  t.QovViewerGetContext = getContext;
  t.QovViewerSetPixelFormat = setPixelFormat;
  t.QovPlatformUnicodeToKeysym = platformUnicodeToKeysym;
  t.QovPlatformKeysymToUnicode = platformKeysymToUnicode;
  t.QovUnicodeToKeysym = unicodeToKeysymEntry;
  t.QovKeysymToUnicode = keysymToUnicodeEntry;
  t.QovViewerSendKeyEvent = sendKeyEvent;
  t.QovViewerSendPointerEvent = sendPointerEvent;
  t.QovViewerGenerateRSAKeys = generateRSAKeys;
  t.QovViewerEnableDisplayUpdates = enableDisplayUpdates;
  t.QovViewerListen = listen;
  t.QovViewerProcessCommandString = processCommandString;
  t.QovViewerSendDeviceKeyEvent = sendDeviceKeyEvent;
  // The unnamed and reserved slots get doNothing or notImplemented instead of staying null.
  t.QovViewerUnnamed25 = doNothing;
  t.QovViewerUnnamed26 = doNothing;
  t.QovViewerSetSecurityTypes = setSecurityTypes;
  t.QovViewerSendDeviceKeyOrKeyEvent = sendDeviceKeyOrKeyEvent;
  t.QovViewerSetSkin = setSkin;
  t.QovViewerAddSkinFetchCallback = addSkinFetchCallback;
  t.QovViewerRemoveSkinFetchCallback = removeSkinFetchCallback;
  t.QovViewerRemoveAllSkinFetchCallbacks = removeAllSkinFetchCallbacks;
  t.QovViewerSkinFetchCallbackComplete = skinFetchCallbackComplete;
  t.QovViewerGetPropertyString = getPropertyString;
  t.QovViewerSendClientCutText = sendClientCutText;
  t.QovViewerRequestFrameBufferUpdate = requestFrameBufferUpdate;
  t.QovViewerFrameBufferUpdateRequest = frameBufferUpdateRequest;
  t.QovViewerAsynchronousCredentialsResult = asynchronousCredentialsResult;
  t.QovViewerAsynchronousValidatePasswordResult = asynchronousValidatePasswordResult;
  t.QovViewerRegisterExtension = registerExtension;
  t.QovViewerSendExtensionMessage = sendExtensionMessage;
  t.QovViewerUnnamed42 = notImplemented;
  t.QovViewerUnnamed43 = notImplemented;
  t.QovViewerUnnamed44 = notImplemented;
  t.QovViewerAsynchronousVerifyServerIdentityResult = asynchronousVerifyServerIdentityResult;
  t.QovViewerGetPixelFormat = getPixelFormat;
  t.QovViewerFrameBufferRendered = frameBufferRendered;
  t.QovViewerGetEncodingName = getEncodingName;
  t.QovViewerReserved49 = doNothing;
  t.QovViewerReserved50 = doNothing;
  t.QovViewerReserved51 = doNothing;
  t.QovViewerReserved52 = doNothing;
  t.QovViewerRegisterBearer = registerBearer;
  t.QovViewerSetExtensionContext = setExtensionContext;
  t.QovViewerGetExtensionContext = getExtensionContext;
  t.QovViewerSetServerSideScaling = setServerSideScaling;
  t.QovViewerSetBearerConfiguration = setBearerConfiguration;
  t.QovViewerReserved58 = doNothing;
  t.QovViewerSetFrameBufferAlphaMask = setFrameBufferAlphaMask;
  t.QovViewerGetErrorName = getErrorName;
  t.QovViewerSendTouchEvent = sendTouchEvent;
  t.QovViewerLostFocus = lostFocus;
  t.QovViewerSetNativeContext = setNativeContext;
  return t;
}

}  // namespace

void fillEntryPoints(QovViewerSDK* table, size_t size) {
  // Built once, on the first call; a function-local static is initialized only once, even when
  // threads race to it.
  static const QovViewerSDK all = everyEntry();
  unsigned char* to = reinterpret_cast<unsigned char*>(table);
  const unsigned char* from = reinterpret_cast<const unsigned char*>(&all);
  // Copies the table entry by entry and stops at the first entry that does not fit in size bytes.
  // If the entry size were 8 and size 24, the entries at offsets 0, 8 and 16 would be copied, and
  // the one at 24 would end the loop.
  for (size_t n = 0; n < QOV_VIEWER_SDK_ENTRIES; ++n) {
    const size_t offset = QOV_VIEWER_SDK_ENTRY_OFFSET(n);
    if (offset + QOV_VIEWER_ENTRY_SIZE > size) break;
    std::memcpy(to + offset, from + offset, QOV_VIEWER_ENTRY_SIZE);
  }
}

}  // namespace qovviewersdk
