// AES through the CPU's AES instructions. The functions carry their own
// target attribute, so the rest of the library builds for any x86-64 and
// these are only called after the run-time check (aesHardwareSupported).
//
// The EAX block loops keep the round keys in registers and run the counter
// block and the pending MAC block through the rounds side by side: the two
// encryptions are independent, so the second hides most of the first's
// latency.
#include <immintrin.h>

#include <cstring>

#include "crypto/AesCore.h"
#include "crypto/WipedBytes.h"

#define CRYPTO_AES_TARGET __attribute__((target("aes,sse4.1")))

namespace crypto {
namespace aescore {

namespace {

// A stack copy of the key schedule; wiped when it goes out of scope, like
// every other copy of key material.
struct RoundKeys {
  __m128i k[15];
  int rounds;
  ~RoundKeys() { wipeMemory(this, sizeof(*this)); }
};

CRYPTO_AES_TARGET inline void loadRoundKeys(const AesKeySchedule* schedule, RoundKeys* keys) {
  // All 15 slots are loaded (unused ones are zero) so the loop has a fixed
  // length and no slot is left undefined.
  keys->rounds = schedule->rounds;
  for (int i = 0; i < 15; i++) {
    keys->k[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(schedule->roundKeys + 16 * i));
  }
}

CRYPTO_AES_TARGET inline __m128i encryptOne(const RoundKeys& keys, __m128i b) {
  b = _mm_xor_si128(b, keys.k[0]);
  for (int r = 1; r < keys.rounds; r++) b = _mm_aesenc_si128(b, keys.k[r]);
  return _mm_aesenclast_si128(b, keys.k[keys.rounds]);
}

CRYPTO_AES_TARGET inline void encryptTwo(const RoundKeys& keys, __m128i* a, __m128i* b) {
  __m128i x = _mm_xor_si128(*a, keys.k[0]);
  __m128i y = _mm_xor_si128(*b, keys.k[0]);
  for (int r = 1; r < keys.rounds; r++) {
    x = _mm_aesenc_si128(x, keys.k[r]);
    y = _mm_aesenc_si128(y, keys.k[r]);
  }
  *a = _mm_aesenclast_si128(x, keys.k[keys.rounds]);
  *b = _mm_aesenclast_si128(y, keys.k[keys.rounds]);
}

// The 128-bit big-endian counter as two native halves.
struct Counter {
  uint64_t high;
  uint64_t low;

  explicit Counter(const uint8_t* bytes) {
    memcpy(&high, bytes, 8);
    memcpy(&low, bytes + 8, 8);
    high = __builtin_bswap64(high);
    low = __builtin_bswap64(low);
  }
  void store(uint8_t* bytes) const {
    uint64_t h = __builtin_bswap64(high), l = __builtin_bswap64(low);
    memcpy(bytes, &h, 8);
    memcpy(bytes + 8, &l, 8);
  }
  CRYPTO_AES_TARGET __m128i block() const {
    return _mm_set_epi64x(static_cast<long long>(__builtin_bswap64(low)),
                          static_cast<long long>(__builtin_bswap64(high)));
  }
  void increment() {
    if (++low == 0) ++high;
  }
};

inline __m128i* asBlock(uint8_t* p) {
  return reinterpret_cast<__m128i*>(p);
}

}  // namespace

CRYPTO_AES_TARGET void encryptBlockHardware(const AesKeySchedule* schedule, const uint8_t* in,
                                            uint8_t* out) {
  RoundKeys keys;
  loadRoundKeys(schedule, &keys);
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  _mm_storeu_si128(asBlock(out), encryptOne(keys, b));
}

CRYPTO_AES_TARGET void eaxEncryptBlocksHardware(AesEaxCipher* cipher, uint8_t* data,
                                                size_t blocks) {
  RoundKeys keys;
  loadRoundKeys(&cipher->schedule, &keys);
  Counter counter(cipher->counter);
  __m128i mac = _mm_loadu_si128(asBlock(cipher->cipherMac));
  __m128i ks = _mm_setzero_si128();
  for (size_t b = 0; b < blocks; b++, data += 16) {
    ks = counter.block();
    counter.increment();
    encryptTwo(keys, &ks, &mac);
    __m128i c = _mm_xor_si128(_mm_loadu_si128(asBlock(data)), ks);
    _mm_storeu_si128(asBlock(data), c);
    mac = _mm_xor_si128(mac, c);
  }
  counter.store(cipher->counter);
  _mm_storeu_si128(asBlock(cipher->cipherMac), mac);
  _mm_storeu_si128(asBlock(cipher->keystream), ks);
}

CRYPTO_AES_TARGET void eaxDecryptBlocksHardware(AesEaxCipher* cipher, uint8_t* data,
                                                size_t blocks) {
  RoundKeys keys;
  loadRoundKeys(&cipher->schedule, &keys);
  Counter counter(cipher->counter);
  __m128i mac = _mm_loadu_si128(asBlock(cipher->cipherMac));
  __m128i ks = _mm_setzero_si128();
  for (size_t b = 0; b < blocks; b++, data += 16) {
    ks = counter.block();
    counter.increment();
    encryptTwo(keys, &ks, &mac);
    __m128i c = _mm_loadu_si128(asBlock(data));
    mac = _mm_xor_si128(mac, c);
    _mm_storeu_si128(asBlock(data), _mm_xor_si128(c, ks));
  }
  counter.store(cipher->counter);
  _mm_storeu_si128(asBlock(cipher->cipherMac), mac);
  _mm_storeu_si128(asBlock(cipher->keystream), ks);
}

}  // namespace aescore
}  // namespace crypto
