/*
 * Runs the RA2Rev exchange as a state machine driven by processMsg, with the application's verdict
 * entering through passphraseValidationResult, either inside validatePassphrase or later. After
 * the key exchange the client either sends 'P' and reads the passphrase, or accepts at once. A
 * verdict byte, 'C' or 'F', then closes the exchange on the sealed streams. A rejection leaves the
 * object in Rejected.
 */
#include "qov/CSecurityRA2Rev.h"

#include "crypto/WipedBytes.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/EncodingNames.h"
#include "rfb/protocol/CConnection.h"
#include "rfb/protocol/SecurityExceptions.h"

namespace qov {

namespace {

const uint8_t kRequestPassphrase = 'P';
const uint8_t kAccepted = 'C';
const uint8_t kRejected = 'F';

void sendVerdict(rfb::CConnection* cc, uint8_t verdict) {
  rdr::OutStream* out = cc->getOutStream();
  out->writeU8(verdict);
  out->flush();
}

}  // namespace

CSecurityRA2Rev::CSecurityRA2Rev(int32_t type, RA2RevCallback* callback,
                                 crypto::RsaPrivateKeyGetter& keyGetter)
    : rfb::CSecurity(type),
      core_(keyGetter, rfb::secTypeKeyBits(type), type),
      callback_(callback) {}

bool CSecurityRA2Rev::processMsg(rfb::CConnection* cc) {
  // Once 'F' has gone the exchange can never succeed, so every later call fails the same way.
  if (state_ == Rejected) throw rfb::AuthFailureException();
  if (state_ == KeyExchange) {
    if (!core_.process(*cc->getInStream(), *cc->getOutStream(), cc->getIdentityVerifier()))
      return false;
    // The plain streams are kept so that type 14 can put them back after 'C'.
    savedIn_ = cc->getInStream();
    savedOut_ = cc->getOutStream();
    cc->setStreams(core_.getInStream(), core_.getOutStream());
    if (callback_ == nullptr) {
      // Nothing can judge a passphrase: fail closed.
      state_ = Rejected;
      sendVerdict(cc, kRejected);
      throw rfb::AuthFailureException();
    }
    if (callback_->isPassphraseRequired()) {
      sendVerdict(cc, kRequestPassphrase);
      state_ = ReadPassphrase;
    } else {
      // Entered first because passphraseValidationResult treats any other state as a fatal check.
      state_ = PassphraseValidationPending;
      passphraseValidationResult(cc, true);
    }
  }
  if (state_ == ReadPassphrase) readPassphrase(cc);
  return state_ == Done;
}

void CSecurityRA2Rev::readPassphrase(rfb::CConnection* cc) {
  rdr::InStream* in = cc->getInStream();
  // Room for the longest passphrase and its NUL; wiped whole when it goes,
  // however much of it was filled.
  crypto::WipedBytes passphrase(256);
  // A U8 length is at most 255, so the text and its terminating NUL always fit the 256 bytes.
  const uint8_t length = in->readU8();
  in->readBytesInto(passphrase.data(), length);
  passphrase[length] = 0;
  in->setCheckpoint();
  // Set before the callback runs, so a verdict given from inside validatePassphrase passes the
  // state check.
  state_ = PassphraseValidationPending;
  // The application sees the passphrase up to its first NUL only: one
  // holding a NUL would be judged on a shorter text than the server's.
  for (size_t i = 0; i < length; ++i) {
    if (passphrase[i] == 0) {
      passphraseValidationResult(cc, false);
      return;
    }
  }
  callback_->validatePassphrase(
      this, cc->cp.fromServerString(reinterpret_cast<const char*>(passphrase.data())));
}

void CSecurityRA2Rev::passphraseValidationResult(rfb::CConnection* cc, bool accepted) {
  if (state_ != PassphraseValidationPending) {
    plat::AssertionFail failure("PassphraseValidationPending == state", __FILE__, __LINE__);
    failure.appendDetail("%s", __PRETTY_FUNCTION__);
    plat::reportAssertionFailure(failure);
  }
  if (!accepted) {
    state_ = Rejected;
    sendVerdict(cc, kRejected);
    throw rfb::AuthFailureException();
  }
  state_ = Done;
  sendVerdict(cc, kAccepted);
  if (!isEncrypted()) cc->setStreams(savedIn_, savedOut_);
}

}  // namespace qov
