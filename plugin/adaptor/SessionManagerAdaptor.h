// nacl::SessionManagerAdaptor: the page's session requests (ISessionManager)
// over the session library's manager. Each operation takes a new reference
// to the manager from its provider (none: a setter does nothing, a getter
// answers its default), picks the session it addresses (the current one,
// or every session; SessionRequestRules.h), applies the checks and
// translations of the page's vocabulary, and makes one call on the manager.
// It catches nothing: what the manager throws goes to the request path.
//
// Holds the two providers without owning them (the application manager,
// which outlives it); keeps no other state, so the next request sees a new
// current session at once. Main thread only, like the requests.
#ifndef NACL_ADAPTOR_SESSIONMANAGERADAPTOR_H
#define NACL_ADAPTOR_SESSIONMANAGERADAPTOR_H

#include <json/value.h>

#include <memory>
#include <string>

#include "events/KeyCodeTranslator.h"
#include "requests/ISessionManager.h"
#include "requests/SessionManagerProvider.h"
#include "requests/SessionProvider.h"
#include "util/WipedString.h"

namespace nacl {

class ILogger;

class SessionManagerAdaptor : public ISessionManager {
 public:
  // The logger is the application's; no operation writes to it, so it is
  // not kept.
  static std::shared_ptr<SessionManagerAdaptor> create(SessionProvider& sessionProvider,
                                                       SessionManagerProvider& managerProvider,
                                                       ILogger& logger);

  SessionManagerAdaptor(SessionProvider& sessionProvider, SessionManagerProvider& managerProvider);
  SessionManagerAdaptor(const SessionManagerAdaptor&) = delete;
  SessionManagerAdaptor& operator=(const SessionManagerAdaptor&) = delete;

  void start() override;
  // Every session.
  void disconnect() override;
  int getError() override;
  int getBearerError() override;
  void setAcceptServer(bool accept) override;
  void setAcceptSecurity(bool accept) override;
  // Neither the user name nor the password is to be stored.
  void setCredentials(const std::string& username, const util::WipedString& password) override;
  // The current session only; nothing when x or y is outside 0 to 65535.
  void sendMouseEvent(int x, int y, int buttonMask) override;
  // The current session only: the key code's keysym (shifted by bit 0 of
  // the modifiers; 0 for a code without one) with the action, which must be
  // 1 press, 2 release or 3 both, else nothing is sent.
  void sendKeyEvent(int action, int keyCode, int modifiers) override;
  // The current session only; the same action check.
  void sendCharacter(int action, int character) override;
  void sendClipboardText(const std::string& text) override;
  int getQuality() override;
  // Every session; a quality outside 0 to 3 is refused (nothing is sent).
  void setQuality(int quality) override;
  std::string getUsername() override;
  // false without a manager.
  bool getRequiresUsername() override;
  bool getRequiresPassword() override;
  unsigned int getEncryptionBits() override;
  int getProperty(int key) override;
  std::string getPropertyString(int key) override;
  // Every session; name and value up to their first NUL.
  void setParameter(const std::string& name, const std::string& value) override;
  // Every session.
  void enableDisplayUpdates(bool enable) override;
  // The current session's format as the page reads it; all zero and false
  // without a manager.
  Json::Value getPixelFormat() override;

 private:
  // The handle the request named `request` addresses now.
  int handleFor(const char* request);

  SessionProvider& mSessionProvider;
  SessionManagerProvider& mManagerProvider;
  const KeyCodeTranslator mTranslator;
};

}  // namespace nacl

#endif  // NACL_ADAPTOR_SESSIONMANAGERADAPTOR_H
