// viewer::ViewerSDK: the session library's one object over the engine's
// function table. It obtains the table from the engine's initialise entry,
// keeps the callback record every engine viewer it creates will call (the
// Viewer's trampolines), creates engine viewers wrapped in viewer::Viewer,
// and offers one typed member per table entry the library uses. Members take
// the Viewer whose engine viewer they address and hand the call to the entry
// unchanged; engine results go back to the caller unexamined.
//
// Checks made before an entry is called, each a util::Assertion naming the
// member: null entry points, callbacks, out pointers, extensions and data;
// lengths and counts that do not fit the entry's int32_t.
//
// Owned by the session manager through a shared pointer; sessions keep a
// plain pointer. The table and the record are written once by the
// constructor and only read afterwards, so members are safe from any thread.
#ifndef SDK_VIEWERSDK_H
#define SDK_VIEWERSDK_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QovViewerSDK.h"
#include "util/Uncopyable.h"
#include "util/WipedString.h"

namespace viewer {

class Viewer;
class ViewerDelegate;
class ViewerFrameBuffer;

class ViewerSDK : public util::Uncopyable {
 public:
  // The engine's exported entry, or a stand-in with its signature.
  using Initialize = QovViewerError (*)(QovViewerSDK* sdk, size_t size);

  // Fills the table through `initialize` (with sizeof(QovViewerSDK)) and
  // builds the callback record: fifteen of its 23 slots set (0 to 4, 6, 8 to
  // 13, 18, 19, 22), the rest null. An answer other than 0 means the engine
  // cannot run: util::Exception ("ViewerSDK").
  explicit ViewerSDK(Initialize initialize = &QovViewerSDKInitialize);
  // Does not uninitialise the engine.
  ~ViewerSDK() override;

  // The record handed to QovViewerCreate (with sizeof(QovViewerCallbacks)).
  const QovViewerCallbacks& getCallbacks() const { return mCallbacks; }

  // A new engine viewer drawing into `frameBuffer` and reporting to
  // `delegate`, in a Viewer. util::Assertion for an empty frame buffer or a
  // null delegate (nothing created); util::Exception ("Viewer") when the
  // engine makes no viewer (a format that is not true colour).
  std::shared_ptr<Viewer> viewerCreate(const std::shared_ptr<ViewerFrameBuffer>& frameBuffer,
                                       ViewerDelegate* delegate);

  QovViewerError setNativeContext(Viewer& viewer, void* context) const;
  QovViewerError registerBearer(Viewer& viewer, const std::string& name,
                                QovBearerInitialize initialize) const;
  // An empty list restores the engine's default order.
  QovViewerError setSecurityTypes(Viewer& viewer, const std::vector<int32_t>& types) const;
  QovViewerError setParameter(Viewer& viewer, const std::string& name,
                              const std::string& value) const;
  // The same for a value that is a secret ("RSAKeys"): no unwiped copy.
  QovViewerError setSecretParameter(Viewer& viewer, const std::string& name,
                                    const util::WipedString& value) const;
  QovViewerError setPixelFormat(Viewer& viewer, const QovPixelFormat& format) const;
  QovViewerError processCommandString(Viewer& viewer, const std::string& commandString) const;
  QovViewerError connect(Viewer& viewer, const std::string& address) const;
  QovViewerError listen(Viewer& viewer, uint16_t port) const;
  void reset(Viewer& viewer) const;

  void asynchronousCredentialsResult(Viewer& viewer, bool cancelled, const std::string& userName,
                                     const util::WipedString& password) const;
  void asynchronousVerifyServerIdentityResult(Viewer& viewer, bool accepted) const;
  void asynchronousValidatePasswordResult(Viewer& viewer, bool valid) const;

  void sendKeyEvent(Viewer& viewer, bool down, uint32_t keysym) const;
  void sendPointerEvent(Viewer& viewer, int32_t buttonMask, uint16_t x, uint16_t y) const;
  void sendClientCutText(Viewer& viewer, const std::string& text) const;
  void enableDisplayUpdates(Viewer& viewer, bool enable) const;
  void sendDeviceKeyEvent(Viewer& viewer, uint8_t code, int32_t value, bool down) const;
  void sendDeviceKeyOrKeyEvent(Viewer& viewer, bool down, int32_t key) const;
  void frameBufferRendered(Viewer& viewer) const;
  // {x, y, x + width, y + height}, each kept to 16 bits. The first form is
  // never incremental.
  void frameBufferUpdateRequest(Viewer& viewer, int16_t x, int16_t y, int16_t width,
                                int16_t height) const;
  void frameBufferUpdateRequest(Viewer& viewer, int16_t x, int16_t y, int16_t width,
                                int16_t height, bool incremental) const;

  int32_t getProperty(Viewer& viewer, QovViewerProperty property) const;
  // "" when the engine has no text; its text is freed before returning.
  std::string getPropertyString(Viewer& viewer, QovViewerProperty property) const;
  std::string getParameter(Viewer& viewer, const std::string& name) const;
  // Every visible name once, in the engine's order.
  std::vector<std::string> getParameterNames(Viewer& viewer) const;
  // The empty format when the engine has none.
  QovPixelFormat getPixelFormat(Viewer& viewer) const;

  QovViewerError registerExtension(Viewer& viewer, const std::string& name,
                                   QovViewerExtensionEnabledCallback enabled,
                                   QovViewerExtensionMessageCallback message,
                                   QovExtension* extension) const;
  QovViewerError sendExtensionMessage(Viewer& viewer, QovExtension extension, const void* data,
                                      size_t length) const;

  void setContext(Viewer& viewer, void* context) const;
  void destroy(Viewer& viewer) const;

  // The key size the library asks for.
  static int32_t getDefaultRSAKeyBits() { return 2048; }
  // A new key pair as hexadecimal text; empty when the engine made none.
  util::WipedString generateRSAKeys(int32_t bits) const;
  int32_t unicodeToKeysym(int32_t character) const;
  int32_t keysymToUnicode(int32_t keysym) const;
  int32_t platformUnicodeToKeysym(int32_t character) const;
  int32_t platformKeysymToUnicode(int32_t keysym) const;
  void freeString(char* text) const;

 private:
  QovViewerSDK mSDK;
  QovViewerCallbacks mCallbacks;
};

}  // namespace viewer

#endif  // SDK_VIEWERSDK_H
