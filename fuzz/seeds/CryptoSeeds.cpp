// Seeds of the cryptography targets: messages sealed by the engine's own
// sealing stream and the test server's, RSA keys, blocks and big numbers
// written by the engine's key classes and the test server, and RA2 runs.
#include <openssl/bn.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Arrivals.h"
#include "common/FuzzInput.h"
#include "common/SealedKey.h"
#include "crypto/AESOutStream.h"
#include "crypto/BigNum.h"
#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPublicKey.h"
#include "crypto/WipedBytes.h"
#include "rdr/MemOutStream.h"
#include "rfbserver/RsaKey.h"
#include "rfbserver/SealedStream.h"
#include "rfbserver/Transport.h"
#include "seeds/SeedWriter.h"

namespace {

using fuzz::Bytes;

Bytes bytesOf(const rdr::MemOutStream& out) {
  return Bytes(out.data(), out.data() + out.length());
}

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Seals the writes with the engine's AESOutStream under the shared key, flushing after each write,
// including the empty one in the list, and returns what reached the wire.
Bytes sealWithEngine(size_t keyLength, int maxPayload, const std::vector<Bytes>& writes) {
  const Bytes key = fuzz::sealedStreamKey(keyLength);
  rdr::MemOutStream wire;
  crypto::AESOutStream sealer(wire, crypto::WipedBytes(key.data(), key.size()), maxPayload);
  for (const Bytes& w : writes) {
    sealer.writeBytes(w.data(), w.size());
    sealer.flush();
  }
  return bytesOf(wire);
}

// Sends the same writes through the test server's SealedSink, ending with sendEmpty and a flush
// before the transport's output is taken.
Bytes sealWithTestServer(size_t keyLength, const std::vector<Bytes>& writes) {
  rfbserver::MemoryTransport transport;
  rfbserver::SealedSink sink(&transport, fuzz::sealedStreamKey(keyLength), 50);
  for (const Bytes& w : writes) sink.write(w.data(), w.size());
  sink.sendEmpty();
  sink.flush();
  return transport.takeOutput();
}

}  // namespace

QV_FUZZ_SEEDS(crypto_aes_in) {
  const std::vector<Bytes> writes = {
      text("hello"), text(std::string(300, 'x')), {}, text("the end")};
  struct Case {
    const char* name;
    uint8_t plan, flags;
    Bytes sealed;
  };
  // Each case gives the plan byte for writePlan, the target's flags byte (1|2 = 3 and 2<<2 = 8
  // here) and the sealed bytes.
  const std::vector<Case> cases = {
      {"engine-128", 0, 0, sealWithEngine(16, 0, writes)},
      {"engine-256-portable-bytewise", 1, 1 | 2, sealWithEngine(32, 0, writes)},
      {"engine-small-messages-small-buffer", 170, 2 << 2, sealWithEngine(16, 40, writes)},
      {"test-server-128", 20, 0, sealWithTestServer(16, writes)},
  };
  for (const Case& c : cases) {
    fuzz::InputBuilder b;
    fuzz::Arrivals::writePlan(b, c.plan, 1);
    // The flags byte is followed by an empty counted field, then the sealed stream as the rest of
    // the input.
    b.u8(c.flags).counted({}).append(c.sealed);
    out.seed(c.name, b.bytes());
  }
}

QV_FUZZ_SEEDS(crypto_aes_tamper) {
  // One seed per mutation kind (0 none, then bit flip, byte set, truncate,
  // insert, delete, swap, drop, replay, duplicate).
  for (int kind = 0; kind < 10; ++kind) {
    fuzz::InputBuilder b;
    // The plan varies with the kind: kind 3 gives 39, kind 9 gives 117.
    fuzz::Arrivals::writePlan(b, static_cast<uint8_t>(kind * 13 % 128), 0);
    b.u8(kind & 3).u16(static_cast<uint32_t>(20 + kind * 10));
    b.u8(4);
    // Four writes of w*17+kind bytes of 'a'+w, each followed by the byte w&1; kind 2 gives lengths
    // 2, 19, 36 and 53.
    for (int w = 0; w < 4; ++w)
      b.counted(Bytes(static_cast<size_t>(w * 17 + kind), 'a' + w)).u8(w & 1);
    b.u8(static_cast<uint32_t>(kind)).u16(static_cast<uint32_t>(kind * 37)).u16(1).u8(0x55);
    out.seed("mutation-" + std::to_string(kind), b.bytes());
  }
}

QV_FUZZ_SEEDS(crypto_rsa) {
  // A 512-bit engine key, stored in its private form, and its public copy, plus a 1024-bit
  // test-server key.
  crypto::RsaPrivateKey key;
  key.generate(512);
  rdr::MemOutStream stored;
  key.writePrivateKey(stored);
  crypto::RsaPublicKey publicKey;
  publicKey.copyPublicKey(key);
  const auto server = rfbserver::RsaKey::generate(1024);

  // Every seed is a plan, the mode byte and a body.
  auto seed = [&](const std::string& name, uint8_t plan, uint8_t mode, const Bytes& body) {
    fuzz::InputBuilder b;
    fuzz::Arrivals::writePlan(b, plan, 2);
    b.u8(mode).append(body);
    out.seed(name, b.bytes());
  };
  {
    rdr::MemOutStream keys;
    publicKey.writePublicKey(keys);
    // Both public keys go in one body: the engine's form first, then the test server's wire form.
    const Bytes wire = server->publicWire();
    keys.writeBytes(wire.data(), wire.size());
    seed("public-keys", 0, 0, bytesOf(keys));
    seed("public-keys-in-chunks", 150, 0, bytesOf(keys));
  }
  seed("private-key", 3, 1, bytesOf(stored));
  {
    const uint8_t message[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    rdr::MemOutStream blocks;
    // Two encrypted blocks: one of all 16 bytes, one of the first 5.
    publicKey.encrypt(blocks, message, sizeof message);
    publicKey.encrypt(blocks, message, 5);
    fuzz::InputBuilder body;
    // The stored private key comes first as a counted field, with the blocks after it.
    body.counted(bytesOf(stored)).append(bytesOf(blocks));
    seed("stored-key-then-encrypted-blocks", 0, 2, body.bytes());
    rdr::MemOutStream signatures;
    key.sign(signatures, message, sizeof message);
    fuzz::InputBuilder signedBody;
    signedBody.counted(bytesOf(stored)).append(bytesOf(signatures));
    seed("stored-key-then-signed-block", 7, 3, signedBody.bytes());
  }
  {
    BIGNUM* n = BN_new();
    BN_set_word(n, 0x12345678);
    rdr::MemOutStream v;
    // The same value is written variably three times, the third after a 200-bit shift has made it
    // a 229-bit number.
    crypto::bigNumWriteV(v, n, 1, 64);
    crypto::bigNumWriteV(v, n, 32, 64);
    BN_lshift(n, n, 200);
    crypto::bigNumWriteV(v, n, 0, 64);
    fuzz::InputBuilder body;
    // The u16 64 in front matches the 64 given to each write.
    body.u16(64).append(bytesOf(v));
    seed("variable-numbers", 1, 4, body.bytes());
    rdr::MemOutStream f;
    // Two fixed 40-byte writes of the shifted number; 320 bits hold its 229.
    crypto::bigNumWriteF(f, n, 40);
    crypto::bigNumWriteF(f, n, 40);
    fuzz::InputBuilder fixed;
    fixed.u16(40).append(bytesOf(f));
    seed("fixed-numbers", 11, 5, fixed.bytes());
    BN_free(n);
  }
}

QV_FUZZ_SEEDS(qov_ra2) {
  const auto other = rfbserver::RsaKey::generate(1024);
  // Four stages times two key sizes give eight seeds; only stage 2 uses plan 1.
  for (int stage = 0; stage < 4; ++stage) {
    for (int bits : {128, 256}) {
      fuzz::InputBuilder b;
      fuzz::Arrivals::writePlan(b, stage == 2 ? 1 : 0, 0);
      const size_t nonceBytes = static_cast<size_t>(bits / 8);
      // The first byte is 1 for 256 bits and the second is the stage; the counted nonce is 16 or
      // 32 bytes of 0x30+stage.
      b.u8(bits == 256).u8(static_cast<uint32_t>(stage)).u8(0).u8(0);
      b.counted(Bytes(nonceBytes, static_cast<uint8_t>(0x30 + stage)));
      // Only stage 0 is followed by the other key's public wire form.
      if (stage == 0) b.append(other->publicWire());
      out.seed("stage-" + std::to_string(stage) + "-aes" + std::to_string(bits), b.bytes());
    }
  }
  // Hash faults and a verifier that waits, then accepts or refuses.
  for (int fault = 1; fault < 4; ++fault) {
    fuzz::InputBuilder b;
    // Plans 151 to 153, one per fault.
    fuzz::Arrivals::writePlan(b, static_cast<uint8_t>(150 + fault), 4);
    b.u8(0).u8(3).u8(static_cast<uint32_t>(fault)).u8(0x01).counted(Bytes(16, 0x44));
    out.seed("hash-fault-" + std::to_string(fault), b.bytes());
  }
  fuzz::InputBuilder pending;
  fuzz::Arrivals::writePlan(pending, 64, 0);
  // Like the fault seeds but with first byte 1, no fault and a 32-byte counted field.
  pending.u8(1).u8(3).u8(0).u8(0x25).counted(Bytes(32, 0x45));
  out.seed("verifier-pending-then-refuses", pending.bytes());
}
