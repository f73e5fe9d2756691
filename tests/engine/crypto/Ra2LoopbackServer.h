// The server side of the RA2 key exchange, written from the wire format with
// OpenSSL calls only (RSA through EVP, SHA through EVP digests, EAX from
// OpenSSL's CTR mode and CMAC), so it shares no code with the client under
// test. A script makes it misbehave in the ways a hostile or broken server
// might.
//
// It listens to everything the client has written so far (hear) and
// answers by appending to said(); the test delivers said() to the client in
// whatever pieces it likes. By default it holds its encrypted nonce back
// until the client's nonce has come, then sends the nonce and its key hash
// together, as one network read could carry them.
#ifndef TESTS_ENGINE_CRYPTO_RA2LOOPBACKSERVER_H
#define TESTS_ENGINE_CRYPTO_RA2LOOPBACKSERVER_H

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace cryptotest {

using Bytes = std::vector<uint8_t>;

struct Ra2Script {
  int serverBits = 1024;
  // Send the encrypted nonce as soon as the client's key is known instead
  // of holding it for the key hash.
  bool earlyNonce = false;
  // Sent in place of the server key (a header alone, say).
  Bytes keyOverride;
  // Replaces the bits field of the server key (and its field widths).
  uint32_t announcedBits = 0;
  // Length of the server nonce; 0 means the session key length.
  size_t nonceLength = 0;
  // Encrypt the nonce under the server's own key instead of the client's.
  bool nonceUnderWrongKey = false;
  // Added to the length field of the encrypted nonce.
  int blockLengthDelta = 0;
  bool tamperHash = false;
  bool tamperTag = false;
  // Derive the two session keys the wrong way round.
  bool swapSessionKeys = false;
};

class Ra2LoopbackServer {
 public:
  Ra2LoopbackServer(int keyBytes, const Ra2Script& script);
  ~Ra2LoopbackServer();
  Ra2LoopbackServer(const Ra2LoopbackServer&) = delete;
  Ra2LoopbackServer& operator=(const Ra2LoopbackServer&) = delete;

  // Everything the client wrote so far; only the new part is read.
  void hear(const uint8_t* data, size_t length);

  const Bytes& said() const { return said_; }
  // Bytes the server sends over the whole exchange (for split plans).
  size_t exchangeLength(int clientKeySize) const;
  // The server key as it sent it.
  const Bytes& keyBytesSent() const { return serverKeyBytes_; }

  // Whether the client's key hash arrived and matched.
  bool clientHashGood() const { return clientHashGood_; }
  // How many times the client sent its encrypted nonce.
  int clientNonces() const { return clientNonces_; }

  // After the exchange: seals `payload` for the client, and opens the next
  // sealed message the client sent (empty when none is complete).
  Bytes sealToClient(const Bytes& payload);
  Bytes openFromClient();

 private:
  Bytes hash(const Bytes& first, const Bytes& second) const;
  Bytes seal(const Bytes& key, uint64_t counter, const Bytes& payload) const;
  // The payload of the sealed message at heard_; false when incomplete or
  // forged.
  bool open(const Bytes& key, uint64_t counter, Bytes* payload);
  void sendNonce();

  const int keyBytes_;
  const Ra2Script script_;
  EVP_PKEY* const serverKey_;
  Bytes heard_;
  size_t readPos_ = 0;
  int state_ = 0;
  Bytes said_;
  Bytes serverKeyBytes_;
  Bytes clientKeyBytes_;
  EVP_PKEY* clientKey_ = nullptr;
  Bytes serverNonce_;
  Bytes clientNonce_;
  Bytes toClientKey_;
  Bytes fromClientKey_;
  uint64_t toClientCounter_ = 0;
  uint64_t fromClientCounter_ = 0;
  bool clientHashGood_ = false;
  int clientNonces_ = 0;
};

}  // namespace cryptotest

#endif  // TESTS_ENGINE_CRYPTO_RA2LOOPBACKSERVER_H
