// qov::CSecurityRA2: the RA2 security types 5 ("RA2_128"), 6
// ("RA2ne_128"), 129 ("RA2_256") and 130 ("RA2ne_256"). The RSA key
// exchange (qov::SecurityRA2, with 128-bit keys for types up to 15 and
// 256-bit keys for 129 and up) switches the connection onto sealed
// streams; the user name and password are then exchanged through them
// (qov::CSecurityUserPasswd). The encrypting types (odd numbers) keep the
// connection sealed for the rest of its life; the others put the plain
// streams back once the credentials have gone.
//
// The object owns the key exchange and so the sealed streams, which the
// connection uses until it destroys the object. The prompt and the key
// getter are not owned and must outlive it. The server is refused when the
// connection has no identity verifier. Used on the connection's thread
// only.
#ifndef QOV_CSECURITYRA2_H
#define QOV_CSECURITYRA2_H

#include "crypto/RsaPrivateKeyGetter.h"
#include "qov/CSecurityUserPasswd.h"
#include "qov/SecurityRA2.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace qov {

class CSecurityRA2 : public CSecurityUserPasswd {
 public:
  // `type` must be an RA2 type with a key length (a fatal check otherwise).
  CSecurityRA2(int32_t type, rfb::UserPasswdPrompt* prompt, crypto::RsaPrivateKeyGetter& keyGetter);

  // Runs the key exchange over the connection's current streams, installs
  // the sealed streams, then runs the credentials exchange through them.
  // True once the credentials have gone (and, for the non-encrypting
  // types, the plain streams are back); false to be called again when more
  // input, the verifier's verdict or the credentials have come. Throws what
  // the key exchange, the sealed streams and the prompt throw.
  bool processMsg(rfb::CConnection* cc) override;

 private:
  enum Phase { kKeyExchange = 0, kCredentials = 1, kDone = 2 };

  SecurityRA2 core_;
  rdr::InStream* savedIn_ = nullptr;
  rdr::OutStream* savedOut_ = nullptr;
  int32_t phase_ = kKeyExchange;
};

}  // namespace qov

#endif  // QOV_CSECURITYRA2_H
