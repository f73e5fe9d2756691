// What the page's session requests can ask of the sessions, in the page's
// own vocabulary: one operation per request, in the order of the request
// table (SessionManagerRequests.h). The session-manager adaptor implements
// it over the session library's manager; it picks the session each
// operation acts on and applies the checks of the page's vocabulary.
//
// Called on the browser's main thread only; getters may block it until the
// session answers.
#ifndef NACL_REQUESTS_ISESSIONMANAGER_H
#define NACL_REQUESTS_ISESSIONMANAGER_H

#include <json/value.h>

#include <string>

#include "util/WipedString.h"

namespace nacl {

class ISessionManager {
 public:
  virtual ~ISessionManager() = default;

  virtual void start() = 0;
  virtual void disconnect() = 0;
  virtual int getError() = 0;
  virtual int getBearerError() = 0;
  virtual void setAcceptServer(bool accept) = 0;
  virtual void setAcceptSecurity(bool accept) = 0;
  // The password is wiped wherever it is copied.
  virtual void setCredentials(const std::string& username, const util::WipedString& password) = 0;
  virtual void sendMouseEvent(int x, int y, int buttonMask) = 0;
  virtual void sendKeyEvent(int action, int keyCode, int modifiers) = 0;
  virtual void sendCharacter(int action, int character) = 0;
  virtual void sendClipboardText(const std::string& text) = 0;
  virtual int getQuality() = 0;
  virtual void setQuality(int quality) = 0;
  virtual std::string getUsername() = 0;
  virtual bool getRequiresUsername() = 0;
  virtual bool getRequiresPassword() = 0;
  virtual unsigned int getEncryptionBits() = 0;
  virtual int getProperty(int key) = 0;
  virtual std::string getPropertyString(int key) = 0;
  virtual void setParameter(const std::string& name, const std::string& value) = 0;
  virtual void enableDisplayUpdates(bool enable) = 0;
  // An object with the ten members of a pixel format.
  virtual Json::Value getPixelFormat() = 0;
};

}  // namespace nacl

#endif  // NACL_REQUESTS_ISESSIONMANAGER_H
