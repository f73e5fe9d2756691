/*
 * Exposes the session manager's operations as plain calls taking ints, strings and booleans. Each
 * operation fetches the manager from its provider anew; when there is none, commands do nothing
 * and queries return 0, false or an empty string. Every forwarded call carries the handle that
 * handleFor derives from the request's name and the provider's session handle. Key actions and
 * quality values must pass isKeyActionAccepted or isQualityAccepted before they are sent.
 */
#include "adaptor/SessionManagerAdaptor.h"

#include <cstdint>

#include "QovViewerSDK.h"
#include "adaptor/SessionRequestRules.h"
#include "events/InputRules.h"
#include "manager/SessionManager.h"
#include "requests/SessionManagerRequests.h"

namespace nacl {

namespace {

// The request table's index of `request`; -1 for a name it lacks.
int requestIndex(const char* request) {
  // A linear search through the kSessionManagerRequestCount names, in which the first match wins.
  for (int index = 0; index < kSessionManagerRequestCount; ++index) {
    if (sessionManagerRequestName(index) == request) return index;
  }
  return -1;
}

}  // namespace

// The logger is accepted but not used.
std::shared_ptr<SessionManagerAdaptor> SessionManagerAdaptor::create(
    SessionProvider& sessionProvider, SessionManagerProvider& managerProvider, ILogger&) {
  return std::make_shared<SessionManagerAdaptor>(sessionProvider, managerProvider);
}

SessionManagerAdaptor::SessionManagerAdaptor(SessionProvider& sessionProvider,
                                             SessionManagerProvider& managerProvider)
    : mSessionProvider(sessionProvider), mManagerProvider(managerProvider), mTranslator() {}

int SessionManagerAdaptor::handleFor(const char* request) {
  // An unknown name reaches sessionHandleForRequest as -1.
  return sessionHandleForRequest(requestIndex(request), mSessionProvider.getSessionHandle());
}

void SessionManagerAdaptor::start() {
  // The manager is fetched on every call, so a manager replaced or removed between calls is seen
  // at once.
  if (const auto manager = mManagerProvider.getSessionManager()) manager->start(handleFor("start"));
}

void SessionManagerAdaptor::disconnect() {
  if (const auto manager = mManagerProvider.getSessionManager()) {
    manager->disconnect(handleFor("disconnect"));
  }
}

int SessionManagerAdaptor::getError() {
  const auto manager = mManagerProvider.getSessionManager();
  // The manager's error value is returned as an int; without a manager, 0 is returned.
  return manager ? static_cast<int>(manager->getError(handleFor("getError"))) : 0;
}

int SessionManagerAdaptor::getBearerError() {
  const auto manager = mManagerProvider.getSessionManager();
  return manager ? static_cast<int>(manager->getBearerError(handleFor("getBearerError"))) : 0;
}

void SessionManagerAdaptor::setAcceptServer(bool accept) {
  if (const auto manager = mManagerProvider.getSessionManager()) {
    manager->setAcceptServer(accept, handleFor("setAcceptServer"));
  }
}

void SessionManagerAdaptor::setAcceptSecurity(bool accept) {
  if (const auto manager = mManagerProvider.getSessionManager()) {
    manager->setAcceptSecurity(accept, handleFor("setAcceptSecurity"));
  }
}

void SessionManagerAdaptor::setCredentials(const std::string& username,
                                           const util::WipedString& password) {
  if (const auto manager = mManagerProvider.getSessionManager()) {
    manager->setCredentials(username, password, false, false, handleFor("setCredentials"));
  }
}

void SessionManagerAdaptor::sendMouseEvent(int x, int y, int buttonMask) {
  const auto manager = mManagerProvider.getSessionManager();
  std::uint16_t sessionX = 0;
  std::uint16_t sessionY = 0;
  // The event is dropped when pointerPosition returns false; on success, it has filled the 16-bit
  // session coordinates.
  if (!manager || !pointerPosition(x, y, &sessionX, &sessionY)) return;
  manager->sendPointerEvent(buttonMask, sessionX, sessionY, handleFor("sendMouseEvent"));
}

void SessionManagerAdaptor::sendKeyEvent(int action, int keyCode, int modifiers) {
  const auto manager = mManagerProvider.getSessionManager();
  if (!manager) return;
  // The key code and modifiers are translated to a keysym before the action is checked; only an
  // accepted action sends it.
  const std::uint32_t keysym = mTranslator.toKeysym(keyCode, modifiers);
  if (!isKeyActionAccepted(action)) return;
  manager->sendKeyEvent(keysym, action, handleFor("sendKeyEvent"));
}

void SessionManagerAdaptor::sendCharacter(int action, int character) {
  const auto manager = mManagerProvider.getSessionManager();
  if (!manager || !isKeyActionAccepted(action)) return;
  // Only actions that isKeyActionAccepted approves reach the manager, and the character is passed
  // as an unsigned int.
  manager->sendCharacter(static_cast<unsigned int>(character), action,
                         handleFor("sendCharacter"));
}

void SessionManagerAdaptor::sendClipboardText(const std::string& text) {
  if (const auto manager = mManagerProvider.getSessionManager()) {
    manager->sendClipboardText(text, handleFor("sendClipboardText"));
  }
}

int SessionManagerAdaptor::getQuality() {
  const auto manager = mManagerProvider.getSessionManager();
  return manager ? static_cast<int>(manager->getQuality(handleFor("getQuality"))) : 0;
}

void SessionManagerAdaptor::setQuality(int quality) {
  const auto manager = mManagerProvider.getSessionManager();
  // Quality values that isQualityAccepted rejects are dropped before the cast to
  // viewer::SessionQuality.
  if (!manager || !isQualityAccepted(quality)) return;
  manager->setQuality(static_cast<viewer::SessionQuality>(quality), handleFor("setQuality"));
}

std::string SessionManagerAdaptor::getUsername() {
  const auto manager = mManagerProvider.getSessionManager();
  return manager ? manager->getUsername(handleFor("getUsername")) : std::string();
}

bool SessionManagerAdaptor::getRequiresUsername() {
  const auto manager = mManagerProvider.getSessionManager();
  return manager ? manager->getRequiresUsername(handleFor("getRequiresUsername")) : false;
}

bool SessionManagerAdaptor::getRequiresPassword() {
  const auto manager = mManagerProvider.getSessionManager();
  return manager ? manager->getRequiresPassword(handleFor("getRequiresPassword")) : false;
}

unsigned int SessionManagerAdaptor::getEncryptionBits() {
  const auto manager = mManagerProvider.getSessionManager();
  return manager ? manager->getEncryptionBits(handleFor("getEncryptionBits")) : 0;
}

int SessionManagerAdaptor::getProperty(int key) {
  const auto manager = mManagerProvider.getSessionManager();
  // The int key is passed on as a QovViewerProperty; without a manager, the result is 0.
  return manager ? manager->getProperty(static_cast<QovViewerProperty>(key),
                                        handleFor("getProperty"))
                 : 0;
}

std::string SessionManagerAdaptor::getPropertyString(int key) {
  const auto manager = mManagerProvider.getSessionManager();
  return manager ? manager->getPropertyString(static_cast<QovViewerProperty>(key),
                                              handleFor("getPropertyString"))
                 : std::string();
}

void SessionManagerAdaptor::setParameter(const std::string& name, const std::string& value) {
  if (const auto manager = mManagerProvider.getSessionManager()) {
    // Both name and value pass through cutAtNul before they reach the manager.
    manager->setParameter(cutAtNul(name), cutAtNul(value), handleFor("setParameter"));
  }
}

void SessionManagerAdaptor::enableDisplayUpdates(bool enable) {
  if (const auto manager = mManagerProvider.getSessionManager()) {
    manager->enableDisplayUpdates(enable, handleFor("enableDisplayUpdates"));
  }
}

Json::Value SessionManagerAdaptor::getPixelFormat() {
  // Zero-initialised, so without a manager the caller still gets the JSON of an all-zero format.
  QovPixelFormat format{};
  if (const auto manager = mManagerProvider.getSessionManager()) {
    format = manager->getPixelFormat(handleFor("getPixelFormat"));
  }
  return pixelFormatToJson(format);
}

}  // namespace nacl
