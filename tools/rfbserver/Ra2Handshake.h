// The server side of the RA2 key exchange, shared by RA2, RA2ne, RA2Rev and
// RA2Revne (all integers big-endian):
//   1. server: its public key in wire form (U32 bits, modulus, exponent);
//      client: its public key in the same form (sent without waiting).
//   2. client: U16 length (the server key's size) and its nonce encrypted
//      under the server key; server: U16 length (the client key's size)
//      and its nonce encrypted under the client key (PKCS#1 v1.5). Nonces
//      are 16 bytes for 128-bit types and 32 for 256-bit ones.
//   3. session keys: client-to-server H(serverNonce, clientNonce), server-
//      to-client H(clientNonce, serverNonce), cut to the nonce length; H is
//      SHA-1 for 128-bit types and SHA-256 for 256-bit ones.
//   4. sealed (AES-EAX messages): the client sends H(clientKey, serverKey),
//      the server H(serverKey, clientKey), whole digests over the keys'
//      wire forms.
//
// The handshake owns the sealed streams it creates; the session installs
// them and keeps the handshake alive as long as they are used. Faults can
// be injected into everything the server sends. Used by one thread.
#ifndef RFBSERVER_RA2HANDSHAKE_H
#define RFBSERVER_RA2HANDSHAKE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rfbserver/RsaKey.h"
#include "rfbserver/SealedStream.h"
#include "rfbserver/Secret.h"
#include "rfbserver/ShapingSink.h"
#include "rfbserver/Transport.h"

namespace rfbserver {

namespace ra2 {
// The security types of the RA2 family and what their number says.
bool isRa2(int type);     // 5, 6, 129, 130: user name and password follow
bool isRa2Rev(int type);  // 13, 14: the passphrase exchange follows
// Odd types in 3..15 and 129..132 stay sealed after the handshake.
bool isEncrypted(int type);
// 128 for 3..15, 256 for 129..132, 0 otherwise.
int keyBits(int type);
// H(a then b): SHA-1 for 128-bit keys, SHA-256 for 256-bit keys.
std::vector<uint8_t> digest(int keyBits, const std::vector<uint8_t>& a,
                            const std::vector<uint8_t>& b);
}  // namespace ra2

// Raised when the client's side of the exchange is wrong.
class Ra2Error : public std::runtime_error {
 public:
  explicit Ra2Error(const std::string& what) : std::runtime_error(what) {}
};

struct Ra2Options {
  // The server's identity; a 2048-bit key is generated when it is null.
  std::shared_ptr<const RsaKey> identity;
  // Fixed server nonce for reproducible tests; random when unset.
  std::optional<std::vector<uint8_t>> serverNonce;
  // Send the server's key hash in the same write as its nonce, before the
  // client's hash arrives.
  bool hashWithNonce = false;
  // Payload limit of the server's sealed messages.
  size_t sealedMaxPayload = SealedSink::kDefaultMaxPayload;
  // The passphrase RA2Rev sends when the client asks for it.
  Secret passphrase;

  // Faults, for the client's error tests.
  std::optional<uint32_t> announcedBits;  // bits field (and field widths) of the server key
  int nonceLengthDelta = 0;               // added to the nonce block's U16 length and size
  std::optional<size_t> nonceSize;        // encrypt a nonce of this many bytes
  bool tamperKeyHash = false;             // flip one bit of the server's key hash
};

struct Ra2Record {
  std::vector<uint8_t> clientKey;  // the client's public key in wire form, as received
  int clientKeyBits = 0;
  bool clientHashMatched = false;
  bool passphraseRequested = false;
  char verdict = 0;  // RA2Rev: 'C' or 'F'
};

class Ra2Handshake {
 public:
  // out carries the unsealed part (a session's shaping sink); wire is where
  // sealed messages go (the transport, possibly through its own shaping
  // sink). Neither is owned.
  Ra2Handshake(int type, Ra2Options options, ByteSource* in, ByteSink* out, ByteSink* wire);
  ~Ra2Handshake();
  Ra2Handshake(const Ra2Handshake&) = delete;
  Ra2Handshake& operator=(const Ra2Handshake&) = delete;

  // Runs steps 1 to 4 (blocking). Throws Ra2Error for a client fault (key
  // length, nonce block, key hash; a wrong key hash only after the server's
  // own hash has gone out) and ConnectionClosed when the client goes.
  void run();
  // RA2Rev's second phase over the sealed streams: answers a passphrase
  // request and reads the verdict. Returns whether the client accepted.
  bool runPassphrase();

  SealedSource& sealedIn() { return *sealedIn_; }
  SealedSink& sealedOut() { return *sealedOut_; }
  const Ra2Record& record() const { return record_; }
  const std::shared_ptr<const RsaKey>& identity() const { return options_.identity; }

 private:
  void readClientKey();
  void readClientNonce();
  std::vector<uint8_t> nonceBlock();
  void startSealing();
  std::vector<uint8_t> serverHash() const;
  void read(uint8_t* buffer, size_t n);

  const int type_;
  const size_t keyBytes_;
  Ra2Options options_;
  ByteSource* const in_;
  ByteSink* const out_;
  ByteSink* const wire_;
  std::vector<uint8_t> serverWire_;
  std::shared_ptr<const RsaKey> clientKey_;
  std::vector<uint8_t> clientNonce_;
  std::vector<uint8_t> serverNonce_;
  std::unique_ptr<SealedSource> sealedIn_;
  std::unique_ptr<SealedSink> sealedOut_;
  Ra2Record record_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_RA2HANDSHAKE_H
