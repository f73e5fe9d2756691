// qov::CSecurityRA2Rev: the RA2Rev security types 13 ("RA2Rev") and 14
// ("RA2Revne"). After the RSA key exchange (qov::SecurityRA2) the
// connection is switched onto the sealed streams; the client may then ask
// the server for a passphrase ('P'), which the server sends as a U8 length
// and its bytes, and the application judges. The client's verdict, 'C'
// (accepted) or 'F' (rejected), ends the exchange, still sealed. Type 13
// keeps the connection sealed for the rest of its life; type 14 puts the
// plain streams back after the 'C'.
//
// The application is asked through the RA2RevCallback: whether a
// passphrase is required, and to judge it. Its verdict may come from
// inside validatePassphrase or later, through passphraseValidationResult.
// Without a callback the exchange fails closed: 'F' is sent at once. The
// passphrase is held in wiping storage only for the validation call and is
// never logged.
//
// The object owns the key exchange and so the sealed streams, which the
// connection uses until it destroys the object. The callback and the key
// getter are not owned and must outlive it. Used on the connection's
// thread only; the verdict must be given on that thread.
#ifndef QOV_CSECURITYRA2REV_H
#define QOV_CSECURITYRA2REV_H

#include "crypto/RsaPrivateKeyGetter.h"
#include "qov/SecurityRA2.h"
#include "rfb/protocol/CSecurity.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace qov {

class CSecurityRA2Rev : public rfb::CSecurity {
 public:
  // How the application takes part; implemented by the embedding
  // connection and called on the connection's thread.
  class RA2RevCallback {
   public:
    virtual ~RA2RevCallback() {}
    // True when the server is to be asked for its passphrase; false
    // accepts the server without one.
    virtual bool isPassphraseRequired() = 0;
    // Starts judging the server's passphrase (NUL-terminated, valid only
    // during the call). The verdict goes to
    // security->passphraseValidationResult, from inside this call or later.
    virtual void validatePassphrase(CSecurityRA2Rev* security, const char* passphrase) = 0;
  };

  enum State {
    KeyExchange = 0,
    ReadPassphrase = 1,
    PassphraseValidationPending = 2,
    Done = 3,
    Rejected = 4,  // 'F' sent: never reports success afterwards
  };

  // `type` must be 13 or 14 (any type with a key length; a fatal check
  // otherwise). `callback` may be null: the server is then refused.
  CSecurityRA2Rev(int32_t type, RA2RevCallback* callback, crypto::RsaPrivateKeyGetter& keyGetter);

  // Runs the key exchange, installs the sealed streams and asks for and
  // passes on the passphrase. True once the verdict 'C' has gone; false
  // while input or the verdict is awaited. Throws
  // rfb::AuthFailureException after sending 'F' (a rejected passphrase, one
  // holding a NUL, or no callback) and on every call after that, and what the key exchange,
  // the sealed streams and the callback throw.
  bool processMsg(rfb::CConnection* cc) override;

  // The application's verdict on the passphrase. Accepted: sends 'C' (and
  // for type 14 puts the plain streams back). Rejected: sends 'F' and
  // throws rfb::AuthFailureException. Allowed only while the verdict is
  // pending; at any other time it is a fatal check.
  void passphraseValidationResult(rfb::CConnection* cc, bool accepted);

 private:
  void readPassphrase(rfb::CConnection* cc);

  State state_ = KeyExchange;
  rdr::InStream* savedIn_ = nullptr;
  rdr::OutStream* savedOut_ = nullptr;
  SecurityRA2 core_;
  RA2RevCallback* const callback_;
};

}  // namespace qov

#endif  // QOV_CSECURITYRA2REV_H
