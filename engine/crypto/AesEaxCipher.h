// Authenticated encryption for the sealed streams: the AES block cipher
// (forward direction, 128-, 192- and 256-bit keys) and EAX mode on top of it
// (counter-mode encryption plus CMAC over nonce, header and ciphertext).
//
// AesEaxCipher is a plain record owned by its user; one record holds the key
// schedule for one key and the state of one message at a time. Nothing here
// allocates. A record is used by one thread at a time.
//
// Every operation takes the record last. setKey and expandKey return kOk or
// kFailed; startMessage and finishTag return kFailed when used without a key
// (or, for finishTag, with a tag longer than 16 bytes); the rest return kOk.
//
// Where the CPU has AES instructions they are used, chosen at run time; the
// portable table-driven code stays available and gives identical results
// (see setAesPath, used by tests and benchmarks to force either one).
#ifndef CRYPTO_AESEAXCIPHER_H
#define CRYPTO_AESEAXCIPHER_H

#include <cstddef>
#include <cstdint>

namespace crypto {

// Which implementation of the block cipher a new key schedule uses.
enum class AesPath { kPortable, kHardware };

// True when this CPU has the AES instructions.
bool aesHardwareSupported();

// The path new key schedules use: the hardware one when supported, unless
// setAesPath chose otherwise.
AesPath currentAesPath();

// Makes later key setups use `path`; returns false (and changes nothing)
// when the hardware path is asked for on a CPU without it. Existing key
// schedules keep their path.
bool setAesPath(AesPath path);

// The AES encryption key schedule: round keys as bytes, in the order the
// cipher uses them.
struct AesKeySchedule {
  alignas(16) uint8_t roundKeys[15 * 16];
  int32_t rounds;    // 10, 12 or 14; 0 when no key has been set up
  int32_t hardware;  // 1 when encryptions use the AES instructions
};

struct AesEaxCipher {
  static constexpr int kOk = 0;
  static constexpr int kFailed = -1;
  static constexpr size_t kBlockSize = 16;
  static constexpr size_t kTagSize = 16;

  uint8_t counter[16];    // CTR counter block, big-endian; starts as nonceMac
  uint8_t keystream[16];  // E(K, counter) for the bytes at keystreamPos..15
  uint8_t headerMac[16];  // CMAC state over tweak 1 and the header
  uint8_t cipherMac[16];  // CMAC state over tweak 2 and the ciphertext
  uint8_t nonceMac[16];   // CMAC of tweak 0 and the nonce
  uint8_t subkeyB[16];    // L.x, for a complete final block
  uint8_t subkeyP[16];    // L.x^2, for a padded final block
  AesKeySchedule schedule;
  // Byte positions 0..16 inside the current block. For the MAC states 16
  // means the block is complete but not yet encrypted (the last block is
  // finished differently); for the key stream it means none is left.
  int32_t headerPos;
  int32_t keystreamPos;
  int32_t cipherPos;

  // Erases `cipher`, builds the key schedule and the CMAC subkeys. The key
  // length is in bytes (16, 24, 32) or in bits (128, 192, 256); any other
  // length leaves no schedule and returns kFailed.
  static int setKey(const uint8_t* key, int keyLength, AesEaxCipher* cipher);

  // Builds the key schedule alone; kFailed (and an empty schedule) for a
  // key length other than those setKey accepts.
  static int expandKey(const uint8_t* key, int keyLength, AesKeySchedule* schedule);

  // Starts a message under `nonce` (any length, empty included).
  static int startMessage(const uint8_t* nonce, size_t nonceLength, AesEaxCipher* cipher);

  // Authenticates header bytes; may be called several times per message.
  static int addHeader(const uint8_t* data, size_t length, AesEaxCipher* cipher);

  // Encrypt in place and authenticate the ciphertext / authenticate and
  // decrypt in place. Pieces of any length, as often as needed.
  static int encrypt(uint8_t* data, size_t length, AesEaxCipher* cipher);
  static int decrypt(uint8_t* data, size_t length, AesEaxCipher* cipher);

  // Finishes the message and writes the first tagLength (at most 16) bytes
  // of its tag. Start a new message before using the record again.
  static int finishTag(uint8_t* tag, size_t tagLength, AesEaxCipher* cipher);

  // Overwrites the whole record with zeros, in a way the compiler keeps.
  static int erase(AesEaxCipher* cipher);

  // One AES block in the forward direction; `in` and `out` may alias.
  static void encryptBlock(const uint8_t* in, uint8_t* out, const AesKeySchedule* schedule);
};

}  // namespace crypto

#endif  // CRYPTO_AESEAXCIPHER_H
