/*
 * Implements EAX on top of the record. setKey builds the schedule and the two CMAC subkeys.
 * startMessage computes the nonce MAC, which also seeds the counter, and primes the header and
 * ciphertext MACs with their tweak blocks. addHeader, encrypt and decrypt then feed pieces of any
 * length. finishTag closes both MACs and XORs all three into the tag. Every block encryption goes
 * through encryptWith, which picks the implementation from the flag stored in the schedule, so a
 * schedule keeps the path chosen when it was built.
 */
#include "crypto/AesEaxCipher.h"

#include <atomic>
#include <cstring>

#include "crypto/AesCore.h"
#include "crypto/WipedBytes.h"

namespace crypto {

namespace {

bool detectHardware() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}

// A single process-wide atomic, initialised on first use from the CPU check, so setAesPath can
// change it while later expandKey calls read it.
std::atomic<int>& chosenPath() {
  static std::atomic<int> path(
      static_cast<int>(detectHardware() ? AesPath::kHardware : AesPath::kPortable));
  return path;
}

inline void encryptWith(const AesKeySchedule* schedule, const uint8_t* in, uint8_t* out) {
  if (schedule->hardware)
    aescore::encryptBlockHardware(schedule, in, out);
  else
    aescore::encryptBlockPortable(schedule, in, out);
}

// Multiplication by x in GF(2^128), reduction polynomial x^128+x^7+x^2+x+1.
void doubleBlock(const uint8_t* in, uint8_t* out) {
  // Bit 127 (the top bit of byte 0) shifts out. When it is set, the reduction constant 0x87 is
  // folded into the low byte.
  const uint8_t carry = in[0] >> 7;
  for (int i = 0; i < 15; i++) out[i] = static_cast<uint8_t>((in[i] << 1) | (in[i + 1] >> 7));
  out[15] = static_cast<uint8_t>((in[15] << 1) ^ (carry ? 0x87 : 0x00));
}

// Lazy CMAC update: a full block is only encrypted once more data follows,
// so that finishMac can treat the last block differently.
void macUpdate(const AesKeySchedule* schedule, uint8_t* mac, int32_t* pos, const uint8_t* data,
               size_t length) {
  for (size_t i = 0; i < length; i++) {
    // At 16 the previous block is complete, and it is encrypted only once another byte arrives.
    // Starting at 16, as startMessage does, encrypts the tweak block just before the first data
    // byte.
    if (*pos == 16) {
      encryptWith(schedule, mac, mac);
      *pos = 0;
    }
    mac[(*pos)++] ^= data[i];
  }
}

void finishMac(const AesEaxCipher* cipher, uint8_t* mac, int32_t pos) {
  const uint8_t* subkey = cipher->subkeyB;
  // A partial last block gets the 0x80 padding byte and subkey P, and a complete one gets subkey
  // B. For example, an empty nonce leaves pos at 16, so the tweak block alone is finished with
  // subkey B.
  if (pos < 16) {
    mac[pos] ^= 0x80;
    subkey = cipher->subkeyP;
  }
  for (int i = 0; i < 16; i++) mac[i] ^= subkey[i];
  encryptWith(&cipher->schedule, mac, mac);
}

// The byte-wise step of counter mode for lengths that do not fill blocks.
inline uint8_t nextKeystreamByte(AesEaxCipher* cipher) {
  if (cipher->keystreamPos == 16) {
    // Counter mode: the key stream block is E(K, counter), and the counter steps once per block.
    encryptWith(&cipher->schedule, cipher->counter, cipher->keystream);
    aescore::incrementCounter(cipher->counter);
    cipher->keystreamPos = 0;
  }
  return cipher->keystream[cipher->keystreamPos++];
}

inline void macByte(AesEaxCipher* cipher, uint8_t c) {
  if (cipher->cipherPos == 16) {
    encryptWith(&cipher->schedule, cipher->cipherMac, cipher->cipherMac);
    cipher->cipherPos = 0;
  }
  cipher->cipherMac[cipher->cipherPos++] ^= c;
}

// Runs `data` through counter mode and the ciphertext MAC. The key stream
// and the MAC advance together byte for byte, so their positions are equal
// and whole blocks can go to the block loops once both reach 16.
void process(AesEaxCipher* cipher, uint8_t* data, size_t length, bool encrypting) {
  size_t i = 0;
  // Example: with both positions at 5 and 40 bytes, this loop handles 11 bytes to reach 16, one
  // whole block goes to the block loop, and the tail loop handles the last 13.
  while (i < length && cipher->keystreamPos != 16) {
    // Encryption MACs the byte after the XOR and decryption MACs it before, so the MAC always
    // covers ciphertext.
    if (encrypting) {
      data[i] ^= nextKeystreamByte(cipher);
      macByte(cipher, data[i]);
    } else {
      macByte(cipher, data[i]);
      data[i] ^= nextKeystreamByte(cipher);
    }
    i++;
  }
  const size_t blocks = (length - i) / 16;
  // Whole blocks need the MAC at 16 too, the state the block loops expect and leave behind.
  if (blocks > 0 && cipher->cipherPos == 16) {
    if (cipher->schedule.hardware) {
      if (encrypting)
        aescore::eaxEncryptBlocksHardware(cipher, data + i, blocks);
      else
        aescore::eaxDecryptBlocksHardware(cipher, data + i, blocks);
    } else {
      if (encrypting)
        aescore::eaxEncryptBlocksPortable(cipher, data + i, blocks);
      else
        aescore::eaxDecryptBlocksPortable(cipher, data + i, blocks);
    }
    i += blocks * 16;
  }
  for (; i < length; i++) {
    if (encrypting) {
      data[i] ^= nextKeystreamByte(cipher);
      macByte(cipher, data[i]);
    } else {
      macByte(cipher, data[i]);
      data[i] ^= nextKeystreamByte(cipher);
    }
  }
}

}  // namespace

bool aesHardwareSupported() {
  static const bool supported = detectHardware();
  return supported;
}

AesPath currentAesPath() {
  return static_cast<AesPath>(chosenPath().load());
}

bool setAesPath(AesPath path) {
  if (path == AesPath::kHardware && !aesHardwareSupported()) return false;
  chosenPath().store(static_cast<int>(path));
  return true;
}

int AesEaxCipher::expandKey(const uint8_t* key, int keyLength, AesKeySchedule* schedule) {
  // The schedule is wiped first, so a rejected length leaves rounds at 0, which startMessage and
  // finishTag treat as having no key.
  wipeMemory(schedule, sizeof(*schedule));
  size_t bytes;
  switch (keyLength) {
    case 16:
    case 128:
      bytes = 16;
      break;
    case 24:
    case 192:
      bytes = 24;
      break;
    case 32:
    case 256:
      bytes = 32;
      break;
    default:
      return kFailed;
  }
  aescore::expandKey(key, bytes, schedule);
  // The path in effect now is stored in the schedule, so a later setAesPath does not change how
  // this schedule encrypts.
  schedule->hardware = currentAesPath() == AesPath::kHardware ? 1 : 0;
  return kOk;
}

int AesEaxCipher::setKey(const uint8_t* key, int keyLength, AesEaxCipher* cipher) {
  erase(cipher);
  if (expandKey(key, keyLength, &cipher->schedule) != kOk) return kFailed;
  uint8_t l[16] = {0};
  // The subkeys derive from L = E(K, 0). The temporary is wiped because it is key material.
  encryptWith(&cipher->schedule, l, l);
  doubleBlock(l, cipher->subkeyB);
  doubleBlock(cipher->subkeyB, cipher->subkeyP);
  wipeMemory(l, sizeof(l));
  return kOk;
}

int AesEaxCipher::startMessage(const uint8_t* nonce, size_t nonceLength, AesEaxCipher* cipher) {
  if (cipher->schedule.rounds == 0) return kFailed;
  memset(cipher->headerMac, 0, 16);
  // Each tweak block is 15 zero bytes followed by 0, 1 or 2. A position of 16 marks each tweak
  // block as complete and awaiting encryption.
  cipher->headerMac[15] = 1;
  memset(cipher->cipherMac, 0, 16);
  cipher->cipherMac[15] = 2;
  memset(cipher->nonceMac, 0, 16);
  int32_t noncePos = 16;
  macUpdate(&cipher->schedule, cipher->nonceMac, &noncePos, nonce, nonceLength);
  finishMac(cipher, cipher->nonceMac, noncePos);
  // The EAX counter starts at the nonce MAC.
  memcpy(cipher->counter, cipher->nonceMac, 16);
  cipher->headerPos = cipher->keystreamPos = cipher->cipherPos = 16;
  return kOk;
}

int AesEaxCipher::addHeader(const uint8_t* data, size_t length, AesEaxCipher* cipher) {
  macUpdate(&cipher->schedule, cipher->headerMac, &cipher->headerPos, data, length);
  return kOk;
}

int AesEaxCipher::encrypt(uint8_t* data, size_t length, AesEaxCipher* cipher) {
  process(cipher, data, length, true);
  return kOk;
}

int AesEaxCipher::decrypt(uint8_t* data, size_t length, AesEaxCipher* cipher) {
  process(cipher, data, length, false);
  return kOk;
}

int AesEaxCipher::finishTag(uint8_t* tag, size_t tagLength, AesEaxCipher* cipher) {
  if (cipher->schedule.rounds == 0 || tagLength > kTagSize) return kFailed;
  // Both MACs are finished in place, which is why the record needs a new startMessage before
  // reuse.
  finishMac(cipher, cipher->headerMac, cipher->headerPos);
  finishMac(cipher, cipher->cipherMac, cipher->cipherPos);
  for (size_t i = 0; i < tagLength; i++)
    tag[i] = cipher->nonceMac[i] ^ cipher->headerMac[i] ^ cipher->cipherMac[i];
  return kOk;
}

int AesEaxCipher::erase(AesEaxCipher* cipher) {
  wipeMemory(cipher, sizeof(*cipher));
  return kOk;
}

void AesEaxCipher::encryptBlock(const uint8_t* in, uint8_t* out, const AesKeySchedule* schedule) {
  encryptWith(schedule, in, out);
}

}  // namespace crypto
