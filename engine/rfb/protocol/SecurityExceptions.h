// The fixed-text failures of the security types.
#ifndef RFB_SECURITYEXCEPTIONS_H
#define RFB_SECURITYEXCEPTIONS_H

#include "plat/Exception.h"

namespace rfb {

// The server rejected the credentials, or the passphrase was rejected.
class AuthFailureException : public plat::Exception {
 public:
  AuthFailureException() : plat::Exception("Authentication failure") {}
  // The server's reason for the failure, cut to fit.
  explicit AuthFailureException(const char* reason) : plat::Exception(reason) {}
};

// The identity verifier rejected the server.
class IdentityVerificationFailedException : public plat::Exception {
 public:
  IdentityVerificationFailedException() : plat::Exception("Identity verification failed") {}
};

}  // namespace rfb

#endif  // RFB_SECURITYEXCEPTIONS_H
