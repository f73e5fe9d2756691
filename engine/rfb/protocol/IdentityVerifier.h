// rfb::IdentityVerifier: how a security type asks the embedding connection
// whether it trusts the server's identity. The connection implements it.
// The verdict may take a while: "pending" makes the security type return
// "no progress" and ask again on its next call. Called on the connection's
// thread only.
#ifndef RFB_IDENTITYVERIFIER_H
#define RFB_IDENTITYVERIFIER_H

#include <cstdint>

namespace rfb {

class IdentityVerifier {
 public:
  enum Verdict { kAccepted = 0, kPending = 3 };

  virtual ~IdentityVerifier() {}

  // securityType: the negotiated type asking. keyBytes: the server's key
  // (keyLength bytes; 0 and null for types without a server key). Returns
  // kAccepted, kPending, or any other value to reject.
  virtual int verify(int securityType, int keyLength, const uint8_t* keyBytes) = 0;
};

}  // namespace rfb

#endif  // RFB_IDENTITYVERIFIER_H
