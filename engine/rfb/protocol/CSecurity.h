// rfb::Security and rfb::CSecurity: a security type's handshake as the
// connection drives it. The connection creates the object of the negotiated
// type, calls processMsg until it answers true, then reads the security
// result; destroy() ends it. Callbacks (credentials, identity, private key)
// are answered on the connection's thread, possibly on a later call.
#ifndef RFB_CSECURITY_H
#define RFB_CSECURITY_H

#include <cstdint>

#include "rfb/EncodingNames.h"

namespace rfb {

class CConnection;

class Security {
 public:
  explicit Security(int32_t type) : type(type) {}
  virtual ~Security() {}

  // Deletes s through its virtual destructor; nothing for null.
  static void destroy(Security* s) { delete s; }

  virtual int32_t getType() const { return type; }
  virtual bool isEncrypted() const { return secTypeIsEncrypted(type); }
  virtual const char* getDescription() const { return secTypeEncryptionName(type); }

  const int32_t type;

  Security(const Security&) = delete;
  Security& operator=(const Security&) = delete;
};

class CSecurity : public Security {
 public:
  explicit CSecurity(int32_t type) : Security(type) {}

  // Does as much of the handshake as buffered input and answered callbacks
  // allow. True: finished successfully. False: call again later. Failures
  // are exceptions.
  virtual bool processMsg(CConnection* cc) = 0;
};

class UserPasswdReady {
 public:
  virtual ~UserPasswdReady() {}
  // The answer; an item that was not asked for may be null.
  virtual void userPasswdReady(const char* user, const char* passwd) = 0;
};

class UserPasswdPrompt {
 public:
  virtual ~UserPasswdPrompt() {}
  // Asks for the named credentials; the answer comes through
  // ready->userPasswdReady, now or on a later call. May throw
  // rfb::AuthCancelledException.
  virtual void getUserPasswd(bool needUser, bool needPasswd, UserPasswdReady* ready) = 0;
};

}  // namespace rfb

#endif  // RFB_CSECURITY_H
