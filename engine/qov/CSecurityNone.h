// qov::CSecurityNone: the security type without authentication (type 1).
// Nothing is exchanged; the connection's identity verifier is still asked,
// with an empty identity, and the server is refused unless it accepts at
// once. A connection without a verifier refuses the server: an
// unauthenticated session is never started unchecked. Used on the
// connection's thread only.
#ifndef QOV_CSECURITYNONE_H
#define QOV_CSECURITYNONE_H

#include "rfb/protocol/CSecurity.h"

namespace qov {

class CSecurityNone : public rfb::CSecurity {
 public:
  explicit CSecurityNone(int32_t type = 1) : rfb::CSecurity(type) {}

  // True when the verifier accepts the empty identity. Throws
  // rfb::IdentityVerificationFailedException when there is no verifier or
  // it answers anything but "accepted" (a pending verdict included).
  bool processMsg(rfb::CConnection* cc) override;
};

}  // namespace qov

#endif  // QOV_CSECURITYNONE_H
