// qov::SecurityRA2: the RSA key exchange shared by the RA2 and RA2Rev
// security types.
//
// Client and server exchange RSA public keys, each sends the other a random
// nonce encrypted under the other's key, both derive two AES session keys
// from the nonces, and each proves it holds the same keys by sending a hash
// of the two public keys through the sealed streams. Last, the identity
// verifier is asked whether the server's key is trusted; without a verifier
// the server is refused.
//
// Every step is resumable: process() does as much as the buffered input
// allows and returns false to be called again when more bytes have arrived
// (or the verifier has decided); each step either completes and commits
// the input, or is repeated from its start.
//
// The core owns the sealed streams it creates (they read and write the
// streams given to process(), which must outlive it) and every secret: the
// local key, the nonces and the derived keys live in wiping storage and are
// erased as soon as they are no longer needed. The key getter is not owned.
// Used on the connection's thread only.
#ifndef QOV_SECURITYRA2_H
#define QOV_SECURITYRA2_H

#include <memory>

#include "crypto/AESInStream.h"
#include "crypto/AESOutStream.h"
#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPrivateKeyGetter.h"
#include "crypto/RsaPublicKey.h"
#include "crypto/WipedBytes.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStream.h"
#include "rfb/protocol/IdentityVerifier.h"

namespace qov {

class SecurityRA2 {
 public:
  // keyBits must be 128 or 256 (fatal check otherwise): AES-128 keys cut
  // from SHA-1 digests, or AES-256 keys from SHA-256 digests. securityType
  // is the negotiated type, passed on to the identity verifier.
  SecurityRA2(crypto::RsaPrivateKeyGetter& keyGetter, int keyBits, int securityType = 0);
  SecurityRA2(const SecurityRA2&) = delete;
  SecurityRA2& operator=(const SecurityRA2&) = delete;
  virtual ~SecurityRA2();

  // Runs the handshake as far as the input allows over the connection's
  // current streams. Returns true once complete, false to be called again.
  // Each call replaces the streams and the verifier (which may be null) of
  // the previous one. Failures are exceptions: the RSA and sealed-stream
  // errors, plat::Exception "Remote nonce size mismatch" and "Session key
  // mismatch", rfb::IdentityVerificationFailedException, and whatever the
  // key getter throws.
  virtual bool process(rdr::InStream& in, rdr::OutStream& out, rfb::IdentityVerifier* verifier);

  // The sealed streams, null until the nonces have been exchanged; owned
  // by the core.
  crypto::AESInStream* getInStream() const { return aesIn_.get(); }
  crypto::AESOutStream* getOutStream() const { return aesOut_.get(); }

 private:
  typedef bool (SecurityRA2::*State)();

  // Runs the current state; true when it completed (the input is then
  // committed), false when it needs more input or a verdict.
  bool runState();

  bool sendLocalKey();
  bool readRemoteKey();
  bool readRemoteNonce();
  bool checkKeyHash();
  bool verifyIdentity();

  // H(first then second) into `output`: SHA-1 for 128-bit keys, SHA-256
  // for 256-bit keys.
  void digest(crypto::WipedBytes& output, const uint8_t* first, size_t firstLength,
              const uint8_t* second, size_t secondLength) const;

  std::unique_ptr<crypto::AESInStream> aesIn_;
  std::unique_ptr<crypto::AESOutStream> aesOut_;
  crypto::RsaPublicKey remoteKey_;
  State state_;
  rdr::InStream* in_ = nullptr;
  rdr::OutStream* out_ = nullptr;
  rfb::IdentityVerifier* verifier_ = nullptr;
  crypto::RsaPrivateKeyGetter& keyGetter_;
  crypto::RsaPublicKey localPublic_;
  crypto::RsaPrivateKey localPrivate_;
  crypto::WipedBytes clientNonce_;
  // Both public keys in the public key form, for the key hashes.
  rdr::MemOutStream localKeyBytes_;
  rdr::MemOutStream remoteKeyBytes_;
  // AES key length and nonce length in bytes: 16 or 32.
  const int keyBytes_;
  const int securityType_;
};

}  // namespace qov

#endif  // QOV_SECURITYRA2_H
