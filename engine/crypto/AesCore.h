// Internal to the crypto library: the two implementations of the AES block
// cipher behind AesEaxCipher, their whole-block EAX loops, and the counter
// helpers.
//
// The block loops run with the key stream used up and the ciphertext MAC
// holding a complete, not yet encrypted block (both positions 16), and leave
// the record that way: per block they encrypt the counter and the pending
// MAC block, combine the data and fold the ciphertext into the MAC.
#ifndef CRYPTO_AESCORE_H
#define CRYPTO_AESCORE_H

#include <cstddef>
#include <cstdint>

#include "crypto/AesEaxCipher.h"

namespace crypto {
namespace aescore {

// Fills schedule->roundKeys and rounds from a 16-, 24- or 32-byte key.
void expandKey(const uint8_t* key, size_t keyBytes, AesKeySchedule* schedule);

void encryptBlockPortable(const AesKeySchedule* schedule, const uint8_t* in, uint8_t* out);
void eaxEncryptBlocksPortable(AesEaxCipher* cipher, uint8_t* data, size_t blocks);
void eaxDecryptBlocksPortable(AesEaxCipher* cipher, uint8_t* data, size_t blocks);

// Only to be called when aesHardwareSupported() is true.
void encryptBlockHardware(const AesKeySchedule* schedule, const uint8_t* in, uint8_t* out);
void eaxEncryptBlocksHardware(AesEaxCipher* cipher, uint8_t* data, size_t blocks);
void eaxDecryptBlocksHardware(AesEaxCipher* cipher, uint8_t* data, size_t blocks);

// Adds one to a 16-byte big-endian number.
inline void incrementCounter(uint8_t* counter) {
  for (int i = 15; i >= 0; i--) {
    if (++counter[i] != 0) break;
  }
}

// Adds one to the sealed streams' 16-byte little-endian message counter.
inline void incrementMessageCounter(uint8_t* counter) {
  for (int i = 0; i < 16; i++) {
    if (++counter[i] != 0) break;
  }
}

}  // namespace aescore
}  // namespace crypto

#endif  // CRYPTO_AESCORE_H
