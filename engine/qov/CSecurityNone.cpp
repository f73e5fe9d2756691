/*
 * Starts an unauthenticated session only when the connection's identity verifier, given no
 * identity bytes, answers accepted at once; any other outcome throws.
 */
#include "qov/CSecurityNone.h"

#include "rfb/protocol/CConnection.h"
#include "rfb/protocol/IdentityVerifier.h"
#include "rfb/protocol/SecurityExceptions.h"

namespace qov {

bool CSecurityNone::processMsg(rfb::CConnection* cc) {
  rfb::IdentityVerifier* verifier = cc->getIdentityVerifier();
  if (verifier == nullptr ||
      verifier->verify(getType(), 0, nullptr) != rfb::IdentityVerifier::kAccepted)
    throw rfb::IdentityVerificationFailedException();
  return true;
}

}  // namespace qov
