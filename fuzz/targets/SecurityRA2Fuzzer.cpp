// qov::SecurityRA2, the client side of the RSA key exchange, against a
// server whose bytes arrive in pieces. The server plays the exchange
// honestly up to a stage the fuzzer chooses (built from the test server's
// own RSA, digest and sealing code) and sends the fuzzer's bytes from
// there on:
//   stage 0  everything from the fuzzer
//   stage 1  the server's public key, then the fuzzer's bytes
//   stage 2  + its nonce (the fuzzer's bytes, encrypted under the client's
//            key), then the fuzzer's bytes
//   stage 3  + its sealed key hash (intact, wrong, forged or out of turn),
//            then the fuzzer's bytes
//
// Input: arrival plan, flags (bit 0 256-bit keys), stage, hash fault,
// verifier answers (two bits each: accept, pending, reject, accept), the
// server nonce (counted), then the fuzzer's bytes.
//
// The exchange may complete only against the honest stage 3 with an
// accepting verifier; the client's own key hash, when it comes, must be
// the right one; every other run ends in the engine's exceptions.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/Arrivals.h"
#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "common/Ra2Peer.h"
#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPrivateKeyGetter.h"
#include "qov/SecurityRA2.h"
#include "rdr/MemOutStream.h"
#include "rdr/Random.h"
#include "rfb/protocol/IdentityVerifier.h"
#include "rfbserver/Eax.h"
#include "rfbserver/Ra2Handshake.h"
#include "rfbserver/RsaKey.h"
#include "rfbserver/SealedStream.h"
#include "rfbserver/Transport.h"

namespace {

using fuzz::Bytes;

using fuzz::StoredKeyGetter;

class ScriptedVerifier : public rfb::IdentityVerifier {
 public:
  ScriptedVerifier(uint8_t answers, int securityType)
      : answers_(answers), securityType_(securityType) {}
  int verify(int securityType, int keyLength, const uint8_t* keyBytes) override {
    FUZZ_CHECK(securityType == securityType_);
    FUZZ_CHECK(keyLength > 4 && keyBytes != nullptr);
    const int answer = (answers_ >> (2 * (calls_ < 3 ? calls_ : 3))) & 3;
    ++calls_;
    last_ = answer == 1 ? kPending : answer == 2 ? 1 : kAccepted;
    return last_;
  }
  int last() const { return last_; }

 private:
  const uint8_t answers_;
  const int securityType_;
  int calls_ = 0;
  int last_ = -1;
};

// The server side, reading what the client wrote so far and answering.
class Server {
 public:
  Server(int keyBits, int stage, int hashFault, Bytes nonce, Bytes tail, fuzz::Arrivals& arrivals)
      : keyBits_(keyBits),
        keyBytes_(static_cast<size_t>(keyBits / 8)),
        stage_(stage),
        hashFault_(hashFault),
        nonce_(std::move(nonce)),
        tail_(std::move(tail)),
        arrivals_(arrivals) {
    if (stage_ == 0) {
      finish();
      return;
    }
    wire_ = identity()->publicWire();
    arrivals_.add(wire_);
    if (stage_ == 1) finish();
  }

  void hear(const rdr::MemOutStream& client) {
    heard_.assign(client.data(), client.data() + client.length());
    if (clientKey_ == nullptr && !readClientKey()) return;
    if (stage_ == 2 && !nonceSent_) {
      sendNonce();
      finish();
    }
    if (stage_ < 3) return;
    if (!nonceSent_) sendNonce();
    if (clientNonce_.empty() && !readClientNonce()) return;
    if (!hashSent_) sendHash();
    if (!hashChecked_) readClientHash();
  }

  bool hashChecked() const { return hashChecked_; }

  static const std::shared_ptr<const rfbserver::RsaKey>& identity() {
    static const std::shared_ptr<const rfbserver::RsaKey> key = rfbserver::RsaKey::generate(1024);
    return key;
  }

 private:
  void finish() {
    arrivals_.add(tail_);
    arrivals_.close();
  }

  bool readClientKey() {
    if (!fuzz::readRa2ClientKey(heard_, &clientWire_, &clientKey_)) return false;
    read_ = clientWire_.size();
    return true;
  }

  void sendNonce() {
    arrivals_.add(fuzz::ra2NonceMessage(*clientKey_, nonce_));
    nonceSent_ = true;
  }

  bool readClientNonce() {
    if (heard_.size() < read_ + 2) return false;
    const size_t length = (size_t(heard_[read_]) << 8) | heard_[read_ + 1];
    FUZZ_CHECK(length == identity()->size());
    if (heard_.size() < read_ + 2 + length) return false;
    FUZZ_CHECK(identity()->decrypt(&heard_[read_ + 2], length, &clientNonce_));
    FUZZ_CHECK(clientNonce_.size() == keyBytes_);
    read_ += 2 + length;
    return true;
  }

  Bytes sessionKey(const Bytes& first, const Bytes& second) const {
    Bytes d = rfbserver::ra2::digest(keyBits_, first, second);
    d.resize(keyBytes_);
    return d;
  }

  // The sealed hash, unless the client will refuse the nonce first.
  void sendHash() {
    hashSent_ = true;
    if (nonce_.size() != keyBytes_) {
      finish();
      return;
    }
    Bytes hash = rfbserver::ra2::digest(keyBits_, wire_, clientWire_);
    rfbserver::MemoryTransport transport;
    rfbserver::SealedSink sink(&transport, sessionKey(clientNonce_, nonce_));
    if (hashFault_ == 1) hash[0] ^= 1;
    if (hashFault_ == 2) sink.breakNext(rfbserver::SealFault::FlipTag);
    if (hashFault_ == 3) sink.breakNext(rfbserver::SealFault::SkipCounter);
    sink.write(hash.data(), hash.size());
    sink.flush();
    arrivals_.add(transport.takeOutput());
    finish();
  }

  // The client's sealed hash, once it is whole: it must be the right one.
  void readClientHash() {
    if (heard_.size() < read_ + 2) return;
    const size_t length = (size_t(heard_[read_]) << 8) | heard_[read_ + 1];
    if (heard_.size() < read_ + 2 + length + rfbserver::Eax::kTagSize) return;
    const rfbserver::Eax eax(sessionKey(nonce_, clientNonce_));
    Bytes payload(heard_.begin() + static_cast<std::ptrdiff_t>(read_ + 2),
                  heard_.begin() + static_cast<std::ptrdiff_t>(read_ + 2 + length));
    const uint8_t counter[16] = {};
    FUZZ_CHECK(eax.open(counter, sizeof counter, &heard_[read_], 2, payload.data(), length,
                        &heard_[read_ + 2 + length]));
    FUZZ_CHECK(payload == rfbserver::ra2::digest(keyBits_, clientWire_, wire_));
    hashChecked_ = true;
  }

  const int keyBits_;
  const size_t keyBytes_;
  const int stage_;
  const int hashFault_;
  const Bytes nonce_;
  const Bytes tail_;
  fuzz::Arrivals& arrivals_;
  Bytes wire_;
  Bytes heard_;
  size_t read_ = 0;
  Bytes clientWire_;
  std::shared_ptr<const rfbserver::RsaKey> clientKey_;
  Bytes clientNonce_;
  bool nonceSent_ = false;
  bool hashSent_ = false;
  bool hashChecked_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The module's start-up: a log sink and the random source.
  static const bool ready = (fuzz::QuietLogger::install(), rdr::impl::Random::initialise(), true);
  (void)ready;
  static StoredKeyGetter getter;
  fuzz::FuzzInput input(data, size);
  fuzz::Arrivals arrivals(input);
  const int keyBits = (input.u8() & 1) ? 256 : 128;
  const int stage = input.u8() % 4;
  const int hashFault = input.u8() % 4;
  // An RA2 type of each key size (6: 128-bit, 130: 256-bit).
  const int securityType = keyBits == 128 ? 6 : 130;
  ScriptedVerifier verifier(input.u8(), securityType);
  Bytes nonce = input.counted();
  if (nonce.size() > 100) nonce.resize(100);  // what a 1024-bit block can carry
  Server server(keyBits, stage, hashFault, nonce, input.rest(), arrivals);

  qov::SecurityRA2 core(getter, keyBits, securityType);
  rdr::MemOutStream out;
  bool complete = false;
  try {
    complete = arrivals.run([&] {
      const bool done = core.process(arrivals.stream(), out, &verifier);
      server.hear(out);
      return done;
    });
  } catch (plat::Exception&) {
  }
  if (complete) {
    FUZZ_CHECK(stage == 3 && hashFault == 0 && nonce.size() == size_t(keyBits / 8));
    FUZZ_CHECK(verifier.last() == rfb::IdentityVerifier::kAccepted);
    FUZZ_CHECK(server.hashChecked());
    FUZZ_CHECK(core.getInStream() != nullptr && core.getOutStream() != nullptr);
  }
  return 0;
}
