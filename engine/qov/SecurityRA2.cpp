/*
 * Runs the RA2 key exchange as a chain of member-function states: process() calls runState() until
 * state_ is null, and each state does one step and points state_ at the next. A state that returns
 * false or throws BlockException leaves state_ where it was, so the next process() call runs that
 * step again from its start. Input is committed only after a step completes. The nonces, the local
 * private key and both serialized public keys are cleared once the key hash has been checked, and
 * the derived keys are wiped on leaving the step that makes them.
 */
#include "qov/SecurityRA2.h"

#include "crypto/Sha.h"
#include "plat/LogSource.h"
#include "rdr/RandomStream.h"
#include "rfb/protocol/SecurityExceptions.h"

namespace qov {

namespace {
const plat::LogSource& log() {
  static const plat::LogSource source("SecurityRA2");
  return source;
}
}  // namespace

SecurityRA2::SecurityRA2(crypto::RsaPrivateKeyGetter& keyGetter, int keyBits, int securityType)
    : state_(&SecurityRA2::sendLocalKey),
      keyGetter_(keyGetter),
      localKeyBytes_(1024),
      remoteKeyBytes_(1024),
      keyBytes_(keyBits / 8),
      securityType_(securityType) {
  // From here on keyBytes_ is 16 or 32, which picks the digest, the nonce length and the hash
  // length.
  PLAT_ASSERT(keyBits == 128 || keyBits == 256);
  // The serialized public keys are hashed into the session check, so their buffers are wiped as
  // well.
  localKeyBytes_.setWipe(true);
  remoteKeyBytes_.setWipe(true);
}

SecurityRA2::~SecurityRA2() {}

bool SecurityRA2::process(rdr::InStream& in, rdr::OutStream& out, rfb::IdentityVerifier* verifier) {
  in_ = &in;
  out_ = &out;
  verifier_ = verifier;
  while (state_ != nullptr) {
    if (!runState()) return false;
  }
  return true;
}

bool SecurityRA2::runState() {
  if (state_ == nullptr) throw rdr::NullStateException();
  try {
    if (!(this->*state_)()) return false;
  } catch (rdr::BlockException&) {
    return false;
  }
  // Committing only after success makes the checkpoint the place where a repeated step starts
  // reading again.
  in_->setCheckpoint();
  return true;
}

void SecurityRA2::digest(crypto::WipedBytes& output, const uint8_t* first, size_t firstLength,
                         const uint8_t* second, size_t secondLength) const {
  // The digest is 20 bytes for 16-byte keys and 32 bytes for 32-byte keys.
  crypto::Sha sha(keyBytes_ == 16 ? 160 : 256);
  sha.update(first, firstLength);
  sha.update(second, secondLength);
  sha.final(output);
}

bool SecurityRA2::sendLocalKey() {
  keyGetter_.getPrivateKey(localPrivate_);
  // The key getter may leave the key empty. The handshake cannot go on without one.
  if (!localPrivate_.hasKey()) throw crypto::RsaException("No local RSA key");
  log().info("Local private key has %d bits", localPrivate_.getKeyLength());
  localPublic_.copyPublicKey(localPrivate_);
  localPublic_.writePublicKey(*out_);
  out_->flush();
  state_ = &SecurityRA2::readRemoteKey;
  return true;
}

bool SecurityRA2::readRemoteKey() {
  // A public key that has only partly arrived returns false before the nonce is made, so a repeat
  // does not draw a second nonce.
  if (!remoteKey_.tryReadPublicKey(*in_)) return false;
  log().info("Remote public key has %d bits", remoteKey_.getKeyLength());
  clientNonce_.resize(static_cast<size_t>(keyBytes_));
  {
    rdr::RandomStream random;
    random.readBytesInto(clientNonce_.data(), clientNonce_.length());
  }
  // The nonce is sealed under the remote public key, so only the holder of the matching private
  // key can read it.
  remoteKey_.encrypt(*out_, clientNonce_.data(), clientNonce_.length());
  out_->flush();
  state_ = &SecurityRA2::readRemoteNonce;
  return true;
}

bool SecurityRA2::readRemoteNonce() {
  crypto::WipedBytes serverNonce;
  if (!localPrivate_.decrypt(*in_, serverNonce)) return false;
  if (serverNonce.length() != static_cast<size_t>(keyBytes_))
    throw plat::Exception("Remote nonce size mismatch");

  const size_t keyLength = static_cast<size_t>(keyBytes_);
  crypto::WipedBytes key;
  // Example for 128-bit keys: SHA-1 of the client nonce then the server nonce gives 20 bytes, and
  // resize keeps the first 16. For 256-bit keys the 32 bytes of SHA-256 are kept whole. The
  // reading key puts the client nonce first and the writing key puts the server nonce first, so
  // the two directions use different keys.
  digest(key, clientNonce_.data(), keyLength, serverNonce.data(), keyLength);
  key.resize(keyLength);
  aesIn_.reset(new crypto::AESInStream(*in_, key));
  aesIn_->setCheckpoint();
  digest(key, serverNonce.data(), keyLength, clientNonce_.data(), keyLength);
  key.resize(keyLength);
  aesOut_.reset(new crypto::AESOutStream(*out_, key));
  log().info("using AES-%d", keyBytes_ * 8);

  localPublic_.writePublicKey(localKeyBytes_);
  remoteKey_.writePublicKey(remoteKeyBytes_);
  crypto::WipedBytes hash;
  // The hash sent puts the local key first. The check in checkKeyHash expects the remote key
  // first.
  digest(hash, localKeyBytes_.data(), static_cast<size_t>(localKeyBytes_.length()),
         remoteKeyBytes_.data(), static_cast<size_t>(remoteKeyBytes_.length()));
  aesOut_->writeBytes(hash.data(), hash.length());
  aesOut_->flush();
  state_ = &SecurityRA2::checkKeyHash;
  // The key, the hash and the server nonce are wiped as they go out of
  // scope.
  return true;
}

bool SecurityRA2::checkKeyHash() {
  const size_t hashLength = keyBytes_ == 16 ? 20 : 32;
  crypto::WipedBytes received(hashLength);
  // If the hash has not fully arrived, the sealed stream throws BlockException. The step then
  // repeats before anything is committed.
  aesIn_->readBytesInto(received.data(), hashLength);
  aesIn_->setCheckpoint();
  crypto::WipedBytes expected;
  digest(expected, remoteKeyBytes_.data(), static_cast<size_t>(remoteKeyBytes_.length()),
         localKeyBytes_.data(), static_cast<size_t>(localKeyBytes_.length()));
  if (received != expected) throw plat::Exception("Session key mismatch");

  // remoteKey_ is kept because the identity verifier still needs it.
  localPrivate_.clear();
  clientNonce_.clear();
  localKeyBytes_.clear();
  remoteKeyBytes_.clear();
  state_ = &SecurityRA2::verifyIdentity;
  return true;
}

bool SecurityRA2::verifyIdentity() {
  // Fail closed: a connection that cannot judge the server's key does not
  // trust it.
  if (verifier_ == nullptr) throw rfb::IdentityVerificationFailedException();
  rdr::MemOutStream key(1024);
  remoteKey_.writePublicKey(key);
  const int verdict = verifier_->verify(securityType_, static_cast<int>(key.length()), key.data());
  // A pending verdict returns false without advancing, so the verifier is asked again on the next
  // process() call.
  if (verdict == rfb::IdentityVerifier::kPending) return false;
  if (verdict != rfb::IdentityVerifier::kAccepted) throw rfb::IdentityVerificationFailedException();
  // A null state ends process()'s loop with true.
  state_ = nullptr;
  return true;
}

}  // namespace qov
