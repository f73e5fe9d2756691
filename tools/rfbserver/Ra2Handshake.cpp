/*
 * Runs the server half of the RA2 exchange and the RA2Rev passphrase step. run sends the server
 * key, reads the client key and encrypted nonce, and sends its own encrypted nonce. It then
 * derives one key per direction from both nonces, builds the sealed streams and swaps key hashes
 * over them. runPassphrase can only follow run, since it uses those streams. The ra2 helpers judge
 * key size and follow-up from the type number alone, and nonces are wiped once the session keys
 * exist and again on destruction.
 */
#include "rfbserver/Ra2Handshake.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include "rfbserver/WireBuffer.h"

namespace rfbserver {

namespace ra2 {

bool isRa2(int type) {
  return type == 5 || type == 6 || type == 129 || type == 130;
}

bool isRa2Rev(int type) {
  return type == 13 || type == 14;
}

// Example: 5 and 129 are odd and stay sealed, while 6 and 130 are even and return to plain after
// the handshake; 1 and 2 fall outside both ranges.
bool isEncrypted(int type) {
  return (type % 2 == 1) && ((type >= 3 && type <= 15) || (type >= 129 && type <= 132));
}

int keyBits(int type) {
  if (type >= 3 && type <= 15) return 128;
  if (type >= 129 && type <= 132) return 256;
  return 0;
}

std::vector<uint8_t> digest(int keyBits, const std::vector<uint8_t>& a,
                            const std::vector<uint8_t>& b) {
  // The buffer is sized for any digest and cut to the real length afterwards: 20 bytes for SHA-1,
  // 32 for SHA-256. The && chain stops at the first failing call, and the context is freed before
  // any throw.
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = ctx != nullptr &&
                  EVP_DigestInit_ex(ctx, keyBits == 256 ? EVP_sha256() : EVP_sha1(), nullptr) &&
                  EVP_DigestUpdate(ctx, a.data(), a.size()) &&
                  EVP_DigestUpdate(ctx, b.data(), b.size()) &&
                  EVP_DigestFinal_ex(ctx, out.data(), &length);
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("digest failed");
  out.resize(length);
  return out;
}

}  // namespace ra2

namespace {

// OPENSSL_cleanse overwrites the bytes first, because clear alone would leave them in the
// allocation.
void wipe(std::vector<uint8_t>& v) {
  if (!v.empty()) OPENSSL_cleanse(v.data(), v.size());
  v.clear();
}

std::vector<uint8_t> sessionKey(int bits, const std::vector<uint8_t>& a,
                                const std::vector<uint8_t>& b, size_t keyBytes) {
  std::vector<uint8_t> d = ra2::digest(bits, a, b);
  // A 128-bit type gets a 20-byte SHA-1 digest cut to 16 bytes; a 256-bit type keeps all 32 bytes
  // of SHA-256, so keyBytes never exceeds the digest length.
  std::vector<uint8_t> key(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(keyBytes));
  wipe(d);
  return key;
}

}  // namespace

Ra2Handshake::Ra2Handshake(int type, Ra2Options options, ByteSource* in, ByteSink* out,
                           ByteSink* wire)
    : type_(type),
      keyBytes_(static_cast<size_t>(ra2::keyBits(type) / 8)),
      options_(std::move(options)),
      in_(in),
      out_(out),
      wire_(wire) {
  // keyBytes_ is 16 or 32 for any type in the RA2 ranges and 0 otherwise, which is rejected here.
  if (keyBytes_ == 0) throw std::invalid_argument("not an RA2 security type");
  if (!options_.identity) options_.identity = RsaKey::generate(2048);
}

Ra2Handshake::~Ra2Handshake() {
  wipe(clientNonce_);
  wipe(serverNonce_);
}

void Ra2Handshake::read(uint8_t* buffer, size_t n) {
  readExact(*in_, buffer, n);
}

void Ra2Handshake::run() {
  // 1. Our key goes out at once; the client does not wait for it either.
  const RsaKey& identity = *options_.identity;
  if (options_.announcedBits) {
    const uint32_t bits = *options_.announcedBits;
    // Fault path: the fields take the width of the announced bits, not the key's. For example,
    // announcing 1024 for a 2048-bit key sends 128-byte fields, with each number fitted to that
    // width by fitBigEndian.
    const size_t width = (static_cast<size_t>(bits) + 7) / 8;
    WireBuffer w;
    w.u32(bits);
    w.append(fitBigEndian(identity.modulus(), width));
    w.append(fitBigEndian(identity.exponent(), width));
    // serverWire_ keeps the bytes exactly as sent, faults included, because both key hashes are
    // taken over them.
    serverWire_ = std::move(w.bytes());
  } else {
    serverWire_ = identity.publicWire();
  }
  out_->write(serverWire_.data(), serverWire_.size());
  // Flushed before blocking on the client's key, so the server key is already on the wire while it
  // waits.
  out_->flush();

  readClientKey();
  // 2. The client sends its nonce as soon as it has our key.
  readClientNonce();
  // A fixed nonce is taken as given, and only its length is checked below; otherwise keyBytes_
  // random bytes fill it.
  serverNonce_ = options_.serverNonce ? *options_.serverNonce : std::vector<uint8_t>(keyBytes_);
  if (!options_.serverNonce && RAND_bytes(serverNonce_.data(), static_cast<int>(keyBytes_)) != 1)
    throw std::runtime_error("no random bytes for the server nonce");
  if (serverNonce_.size() != keyBytes_)
    throw std::invalid_argument("the fixed server nonce has the wrong length");
  std::vector<uint8_t> block = nonceBlock();
  startSealing();

  const std::vector<uint8_t> ours = serverHash();
  if (options_.hashWithNonce) {
    // Seal the hash into a side buffer so that both leave in one write.
    MemoryTransport collect;
    // sealedOut_ is pointed at a memory buffer for this one message and back at wire_ afterwards,
    // so later sealed messages go to the wire directly. The sealed hash bytes then travel behind
    // the nonce block through out_.
    sealedOut_->setInner(&collect);
    sealedOut_->write(ours.data(), ours.size());
    sealedOut_->flush();
    sealedOut_->setInner(wire_);
    block.insert(block.end(), collect.output().begin(), collect.output().end());
  }
  out_->write(block.data(), block.size());
  out_->flush();

  // 4. The client's key hash, then ours.
  std::vector<uint8_t> theirs(ra2::keyBits(type_) == 256 ? 32 : 20);
  readExact(*sealedIn_, theirs.data(), theirs.size());
  const std::vector<uint8_t> expected =
      ra2::digest(ra2::keyBits(type_), record_.clientKey, serverWire_);
  // CRYPTO_memcmp takes the same time wherever the bytes differ; the size test comes first, so it
  // never reads past expected.
  record_.clientHashMatched = theirs.size() == expected.size() &&
                              CRYPTO_memcmp(theirs.data(), expected.data(), expected.size()) == 0;
  // Without hashWithNonce, the server's hash goes out only now, after the client's. It is sent
  // even when the client's hash did not match, and the throw comes afterwards.
  if (!options_.hashWithNonce) {
    sealedOut_->write(ours.data(), ours.size());
    sealedOut_->flush();
  }
  // The nonces are no longer needed once the sealed streams have been built from them.
  wipe(clientNonce_);
  wipe(serverNonce_);
  if (!record_.clientHashMatched) throw Ra2Error("the client's key hash does not match");
}

void Ra2Handshake::readClientKey() {
  uint8_t head[4];
  read(head, 4);
  const uint32_t bits = (static_cast<uint32_t>(head[0]) << 24) |
                        (static_cast<uint32_t>(head[1]) << 16) |
                        (static_cast<uint32_t>(head[2]) << 8) | head[3];
  // Checked before anything is allocated, so the announced length bounds the reads below.
  if (bits < RsaKey::kMinBits || bits > RsaKey::kMaxBits)
    throw Ra2Error("client key length " + std::to_string(bits) + " is out of range");
  // For example, 2048 bits gives 256-byte modulus and exponent fields, and 2047 also rounds up to
  // 256.
  const size_t width = (bits + 7) / 8;
  std::vector<uint8_t> modulus(width), exponent(width);
  read(modulus.data(), width);
  read(exponent.data(), width);
  // The record keeps the exact received bytes, which is the form the key hashes cover.
  record_.clientKey.assign(head, head + 4);
  record_.clientKey.insert(record_.clientKey.end(), modulus.begin(), modulus.end());
  record_.clientKey.insert(record_.clientKey.end(), exponent.begin(), exponent.end());
  clientKey_ = RsaKey::fromPublic(modulus, exponent);
  record_.clientKeyBits = clientKey_->bits();
  // The announced count must match the parsed key. A 2048 field whose modulus has a zero top byte
  // parses to fewer bits and is rejected.
  if (record_.clientKeyBits != static_cast<int>(bits))
    throw Ra2Error("client key says " + std::to_string(bits) + " bits but has " +
                   std::to_string(record_.clientKeyBits));
}

void Ra2Handshake::readClientNonce() {
  uint8_t head[2];
  read(head, 2);
  const size_t length = (static_cast<size_t>(head[0]) << 8) | head[1];
  // The block is one RSA ciphertext under the server key, so its length must equal that key's size
  // in bytes, for example 256 for a 2048-bit key.
  if (length != options_.identity->size())
    throw Ra2Error("client nonce block of " + std::to_string(length) + " bytes, expected " +
                   std::to_string(options_.identity->size()));
  std::vector<uint8_t> block(length);
  read(block.data(), length);
  if (!options_.identity->decrypt(block.data(), block.size(), &clientNonce_))
    throw Ra2Error("client nonce block does not decrypt");
  // The decrypted nonce must be 16 bytes for 128-bit types and 32 for 256-bit ones.
  if (clientNonce_.size() != keyBytes_)
    throw Ra2Error("client nonce of " + std::to_string(clientNonce_.size()) + " bytes");
}

std::vector<uint8_t> Ra2Handshake::nonceBlock() {
  std::vector<uint8_t> nonce = serverNonce_;
  // Fault path: the nonce is truncated, or padded with 0x5A bytes, to the requested size before
  // encryption.
  if (options_.nonceSize) nonce.resize(*options_.nonceSize, 0x5A);
  std::vector<uint8_t> block = clientKey_->encrypt(nonce.data(), nonce.size());
  wipe(nonce);
  // Fault path: a delta pads the ciphertext with zeros or cuts it, never below empty, and the U16
  // length follows the adjusted size. For example, a 256-byte block with delta -3 sends length 253
  // and 253 bytes.
  const long long length = static_cast<long long>(block.size()) + options_.nonceLengthDelta;
  block.resize(static_cast<size_t>(std::max(0LL, length)), 0);
  WireBuffer out;
  out.u16(static_cast<uint32_t>(block.size()));
  out.append(block);
  return std::move(out.bytes());
}

void Ra2Handshake::startSealing() {
  const int bits = ra2::keyBits(type_);
  // The incoming (client-to-server) key is H(serverNonce, clientNonce) and the outgoing key the
  // reverse, each cut to keyBytes_. The local copies are wiped once the streams are made.
  std::vector<uint8_t> inKey = sessionKey(bits, serverNonce_, clientNonce_, keyBytes_);
  std::vector<uint8_t> outKey = sessionKey(bits, clientNonce_, serverNonce_, keyBytes_);
  sealedIn_ = std::make_unique<SealedSource>(in_, inKey);
  sealedOut_ = std::make_unique<SealedSink>(wire_, outKey, options_.sealedMaxPayload);
  wipe(inKey);
  wipe(outKey);
}

std::vector<uint8_t> Ra2Handshake::serverHash() const {
  std::vector<uint8_t> h = ra2::digest(ra2::keyBits(type_), serverWire_, record_.clientKey);
  // Fault path: flipping the low bit of the first byte makes the client's comparison fail.
  if (options_.tamperKeyHash) h[0] ^= 0x01;
  return h;
}

bool Ra2Handshake::runPassphrase() {
  uint8_t first;
  readExact(*sealedIn_, &first, 1);
  // A 'P' asks for the passphrase before the verdict; without it, the first byte is the verdict
  // itself.
  if (first == 'P') {
    record_.passphraseRequested = true;
    const std::string& text = options_.passphrase.reveal();
    // The reply is one length byte followed by the text, so longer passphrases are cut to 255
    // bytes, and an empty one sends just a zero byte.
    const size_t n = std::min<size_t>(text.size(), 255);
    std::vector<uint8_t> reply(1 + n);
    reply[0] = static_cast<uint8_t>(n);
    if (n > 0) std::memcpy(reply.data() + 1, text.data(), n);
    sealedOut_->write(reply.data(), reply.size());
    sealedOut_->flush();
    wipe(reply);
    readExact(*sealedIn_, &first, 1);
  }
  // Only 'C' and 'F' are accepted as verdicts; either one is recorded, and only 'C' returns true.
  if (first != 'C' && first != 'F')
    throw Ra2Error("unexpected passphrase verdict byte " + std::to_string(first));
  record_.verdict = static_cast<char>(first);
  return first == 'C';
}

}  // namespace rfbserver
