/*
 * Chains the RSA key exchange and the credentials exchange through three phases. The plain streams
 * are kept when the sealed ones are installed, so the non-encrypting types can get them back once
 * the credentials have gone.
 */
#include "qov/CSecurityRA2.h"

#include "plat/Exception.h"
#include "rfb/EncodingNames.h"
#include "rfb/protocol/CConnection.h"

namespace qov {

CSecurityRA2::CSecurityRA2(int32_t type, rfb::UserPasswdPrompt* prompt,
                           crypto::RsaPrivateKeyGetter& keyGetter)
    : CSecurityUserPasswd(type, prompt), core_(keyGetter, rfb::secTypeKeyBits(type), type) {}

bool CSecurityRA2::processMsg(rfb::CConnection* cc) {
  switch (phase_) {
    case kKeyExchange:
      if (!core_.process(*cc->getInStream(), *cc->getOutStream(), cc->getIdentityVerifier()))
        return false;
      savedIn_ = cc->getInStream();
      savedOut_ = cc->getOutStream();
      cc->setStreams(core_.getInStream(), core_.getOutStream());
      phase_ = kCredentials;
      // Falls through so the credentials step starts on the sealed streams within the same call.
      [[fallthrough]];
    case kCredentials:
      if (!CSecurityUserPasswd::processMsg(cc)) return false;
      if (!isEncrypted()) cc->setStreams(savedIn_, savedOut_);
      phase_ = kDone;
      return true;
    case kDone:
      return true;
    default:
      throw plat::Exception("CSecurityRA2 entered undefined state");
  }
}

}  // namespace qov
