// qov::SecurityType: the one table of the security types this engine
// builds in (number, name, whether it encrypts, whether the server shows a
// key, and the factory that makes its handshake), strongest first. Every
// connection that offers or creates a security type goes through it; a new
// type is one entry here and its handshake class. Read-only; safe from any
// thread.
#ifndef QOV_SECURITYTYPES_H
#define QOV_SECURITYTYPES_H

#include <cstddef>
#include <cstdint>

#include "crypto/RsaPrivateKeyGetter.h"
#include "qov/CSecurityRA2Rev.h"
#include "rfb/protocol/CSecurity.h"

namespace qov {

// What the handshakes ask of the connection that runs them. Not owned; all
// must outlive the handshake made with them.
struct SecurityHost {
  rfb::UserPasswdPrompt* prompt;
  CSecurityRA2Rev::RA2RevCallback* passphrase;
  crypto::RsaPrivateKeyGetter* keyGetter;
};

struct SecurityType {
  int32_t number;
  const char* name;           // as rfb::secTypeName gives it
  bool encrypting;            // as rfb::secTypeIsEncrypted gives it
  bool serverKey;             // the server shows a key to be verified
  // A new handshake of type `number` (owned by the caller).
  rfb::CSecurity* (*create)(int32_t number, const SecurityHost& host);
};

// The built-in types, strongest first.
const SecurityType* securityTypes(size_t* count);
// Null when `number` is not built in.
const SecurityType* findSecurityType(int32_t number);

}  // namespace qov

#endif  // QOV_SECURITYTYPES_H
