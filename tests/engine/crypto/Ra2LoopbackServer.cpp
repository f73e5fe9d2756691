/*
 * Plays the server side of the RA2 handshake for tests: each hear() call stores all the client
 * bytes so far, and a three-step state machine reads the client's public key, its RSA-encrypted
 * nonce, and then its sealed key hash, appending the replies to said_. Session keys are truncated
 * hashes of the two nonces, using SHA1 when keyBytes_ is 16 and SHA256 otherwise. A sealed message
 * is a 2-byte big-endian length followed by EAX output, with the message counter as the nonce.
 * readPos_ marks how much of heard_ is consumed and persists across calls, so callers must pass
 * the whole client output each time. Once the state reaches 3, sealToClient and openFromClient go
 * on with the same keys and counters.
 */
#include "Ra2LoopbackServer.h"

#include <openssl/rand.h>

#include <algorithm>

#include "OpenSslOracle.h"
#include "RsaTestKeys.h"

namespace cryptotest {

namespace {

// Big-endian; the caller must ensure four bytes from `at`. For example, 00 00 04 00 gives 1024.
uint32_t u32At(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
         b[at + 3];
}

size_t u16At(const Bytes& b, size_t at) {
  return (size_t(b[at]) << 8) | b[at + 1];
}

// Only the low 16 bits of v are written, high byte first.
void appendU16(Bytes& out, size_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// The sealed stream's nonce: the message counter, 16 bytes little-endian.
Bytes counterNonce(uint64_t counter) {
  // Bytes 8 to 15 stay zero. For example, counter 256 gives 00 01 followed by fourteen zero bytes.
  Bytes nonce(16, 0);
  for (int i = 0; i < 8; ++i) nonce[i] = static_cast<uint8_t>(counter >> (8 * i));
  return nonce;
}

}  // namespace

// The server key comes from the second key cache, so it differs from the key opensslKey gives for
// the same size.
Ra2LoopbackServer::Ra2LoopbackServer(int keyBytes, const Ra2Script& script)
    : keyBytes_(keyBytes), script_(script), serverKey_(otherOpensslKey(script.serverBits)) {
  // An override is both sent and hashed as the server key, so the key-hash step uses the
  // overridden bytes.
  serverKeyBytes_ = script_.keyOverride.empty()
                        ? opensslPublicForm(serverKey_, script_.announcedBits)
                        : script_.keyOverride;
  append(said_, serverKeyBytes_);
  // The default is the session key length, for example 16 bytes for a 16-byte key.
  serverNonce_.resize(script_.nonceLength != 0 ? script_.nonceLength : size_t(keyBytes_));
  RAND_bytes(serverNonce_.data(), static_cast<int>(serverNonce_.size()));
}

// Only clientKey_ is freed here; serverKey_ belongs to the key cache.
Ra2LoopbackServer::~Ra2LoopbackServer() {
  EVP_PKEY_free(clientKey_);
}

// The total is the server key form, a 2-byte length with a block of clientKeySize bytes, and the
// sealed key hash (2 + hash + 16 tag). For a 260-byte server form, a 128-byte client key and
// 16-byte session keys: 260+2+128+2+20+16 = 428.
size_t Ra2LoopbackServer::exchangeLength(int clientKeySize) const {
  const size_t hashLength = keyBytes_ == 16 ? 20 : 32;
  return serverKeyBytes_.size() + 2 + size_t(clientKeySize) + 2 + hashLength + 16;
}

// Concatenation order matters: the two session keys and the two key hashes each use both orders.
Bytes Ra2LoopbackServer::hash(const Bytes& first, const Bytes& second) const {
  Bytes both = first;
  append(both, second);
  return opensslDigest(keyBytes_ == 16 ? "SHA1" : "SHA256", both);
}

// The 2-byte length is also passed to the seal as its header, and it is sent in clear ahead of the
// ciphertext and 16-byte tag.
Bytes Ra2LoopbackServer::seal(const Bytes& key, uint64_t counter, const Bytes& payload) const {
  Bytes header;
  appendU16(header, payload.size());
  Bytes message = header;
  append(message, opensslEaxSeal(key, counterNonce(counter), header, payload));
  return message;
}

bool Ra2LoopbackServer::open(const Bytes& key, uint64_t counter, Bytes* payload) {
  // Too few bytes returns false without consuming anything, so a later hear() retries at the same
  // place.
  if (heard_.size() - readPos_ < 2) return false;
  const size_t length = u16At(heard_, readPos_);
  // The whole message is needed: length 20 needs 2+20+16 = 38 bytes.
  if (heard_.size() - readPos_ < 2 + length + 16) return false;
  const Bytes header(heard_.begin() + readPos_, heard_.begin() + readPos_ + 2);
  const Bytes sealed(heard_.begin() + readPos_ + 2, heard_.begin() + readPos_ + 2 + length + 16);
  // The read position moves before the tag check, so a forged message is consumed and is not read
  // again.
  readPos_ += 2 + length + 16;
  // CTR is its own inverse: the key stream is the encryption of zeros.
  const Bytes stream = opensslEaxSeal(key, counterNonce(counter), header, Bytes(length, 0));
  // The plaintext is the ciphertext XOR the key stream got by sealing zeros under the same nonce
  // and header.
  Bytes plain(length);
  for (size_t i = 0; i < length; ++i) plain[i] = sealed[i] ^ stream[i];
  // The recovered plaintext is re-sealed and the whole output, tag included, is compared. Any
  // changed ciphertext or tag bit makes the result differ.
  if (opensslEaxSeal(key, counterNonce(counter), header, plain) != sealed) return false;
  *payload = plain;
  return true;
}

void Ra2LoopbackServer::sendNonce() {
  // Normally clientKey_ must already be set by state 0. The wrong-key case uses the server's own
  // key, which the client cannot decrypt with.
  EVP_PKEY* target = script_.nonceUnderWrongKey ? serverKey_ : clientKey_;
  const Bytes block = opensslEncrypt(target, serverNonce_);
  // The length field can be made to disagree with the block that follows, while the real block is
  // still sent.
  appendU16(said_, block.size() + script_.blockLengthDelta);
  append(said_, block);
}

void Ra2LoopbackServer::hear(const uint8_t* data, size_t length) {
  // heard_ is replaced by the full client output, and readPos_ skips what earlier calls consumed.
  // The loop runs steps until one lacks bytes.
  heard_.assign(data, data + length);
  for (;;) {
    const size_t avail = heard_.size() - readPos_;
    if (state_ == 0) {  // the client's public key
      if (avail < 4) return;
      const uint32_t bits = u32At(heard_, readPos_);
      // Rounds bits up to whole bytes: 1024 gives 128, and 1025 gives 129.
      const size_t width = (bits + 7) / 8;
      // The modulus and the exponent take width bytes each.
      if (avail < 4 + 2 * width) return;
      const uint8_t* n = heard_.data() + readPos_ + 4;
      clientKey_ = opensslPublicKeyFrom(n, width, n + width, width);
      // The raw key form is kept for both key hashes.
      clientKeyBytes_.assign(heard_.begin() + readPos_, heard_.begin() + readPos_ + 4 + 2 * width);
      readPos_ += 4 + 2 * width;
      if (script_.earlyNonce) sendNonce();
      state_ = 1;
    } else if (state_ == 1) {  // the client's encrypted nonce
      if (avail < 2) return;
      const size_t blockLength = u16At(heard_, readPos_);
      if (avail < 2 + blockLength) return;
      // A block that does not decrypt leaves the nonce empty; the keys
      // then differ and the client's checks must catch it.
      clientNonce_ = opensslDecrypt(serverKey_, heard_.data() + readPos_ + 2, blockLength);
      readPos_ += 2 + blockLength;
      ++clientNonces_;
      // toClient hashes the client nonce then the server nonce, and fromClient uses the reverse
      // order. Both are cut to keyBytes_, for example 20 SHA1 bytes down to 16.
      toClientKey_ = hash(clientNonce_, serverNonce_);
      fromClientKey_ = hash(serverNonce_, clientNonce_);
      toClientKey_.resize(keyBytes_);
      fromClientKey_.resize(keyBytes_);
      if (script_.swapSessionKeys) std::swap(toClientKey_, fromClientKey_);
      // By default the nonce goes out just before the key hash, so both arrive in one piece of
      // said_.
      if (!script_.earlyNonce) sendNonce();
      Bytes keyHash = hash(serverKeyBytes_, clientKeyBytes_);
      if (script_.tamperHash) keyHash[keyHash.size() / 2] ^= 0x01;
      // The first message to the client uses counter 0.
      Bytes message = seal(toClientKey_, toClientCounter_++, keyHash);
      if (script_.tamperTag) message.back() ^= 0x80;
      append(said_, message);
      state_ = 2;
    } else if (state_ == 2) {  // the client's key hash
      Bytes keyHash;
      // On false the loop ends with state 2 kept, to try again on the next hear().
      if (!open(fromClientKey_, fromClientCounter_, &keyHash)) return;
      ++fromClientCounter_;
      clientHashGood_ = keyHash == hash(clientKeyBytes_, serverKeyBytes_);
      state_ = 3;
    } else {
      // In state 3, leftover bytes wait for openFromClient.
      return;  // application messages are opened on demand
    }
  }
}

// The counter continues after the key hash, so the first application message uses counter 1.
Bytes Ra2LoopbackServer::sealToClient(const Bytes& payload) {
  return seal(toClientKey_, toClientCounter_++, payload);
}

// An empty result means either no complete message or a forged one. The counter advances only when
// a message opens.
Bytes Ra2LoopbackServer::openFromClient() {
  Bytes payload;
  if (!open(fromClientKey_, fromClientCounter_, &payload)) return Bytes();
  ++fromClientCounter_;
  return payload;
}

}  // namespace cryptotest
