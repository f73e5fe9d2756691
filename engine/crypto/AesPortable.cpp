// Table-driven AES (forward direction) for any CPU, and the key expansion
// both implementations share.
//
// State columns are held as little-endian words (byte 0 of a column in the
// low bits), so loading a block is a plain load on x86-64. Each round table
// entry is the S-box value times the MixColumns column (2, 1, 1, 3), rotated
// for the row it comes from; the last-round tables hold the S-box value in
// each byte position. The 8 KB of tables are computed at compile time.
#include <array>
#include <cstring>

#include "crypto/AesCore.h"

namespace crypto {
namespace aescore {

namespace {

// Multiplies by x in GF(2^8), reducing by the field polynomial whose low byte is 0x1b. Example:
// xtime(0x80) = 0x00 ^ 0x1b = 0x1b.
constexpr uint8_t xtime(uint8_t x) {
  return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00));
}

constexpr uint8_t rotl8(uint8_t x, int n) {
  // Callers pass n from 1 to 4, so both shifts stay below 8.
  return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

// Walks the multiplicative group with generator 3 and its inverse, so each
// step yields an element and its inverse; the affine map then gives S(x).
constexpr std::array<uint8_t, 256> makeSbox() {
  std::array<uint8_t, 256> sbox{};
  uint8_t p = 1, q = 1;
  do {
    // Successive powers of 3 visit all 255 non-zero elements and return to 1, which ends the loop.
    p = static_cast<uint8_t>(p ^ xtime(p));  // p * 3
    q = static_cast<uint8_t>(q ^ (q << 1));  // q / 3
    q = static_cast<uint8_t>(q ^ (q << 2));
    q = static_cast<uint8_t>(q ^ (q << 4));
    if (q & 0x80) q ^= 0x09;
    // The affine map: the inverse XORed with its rotations by 1 to 4, then the constant 0x63.
    uint8_t x = static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4));
    sbox[p] = static_cast<uint8_t>(x ^ 0x63);
  } while (p != 1);
  // Zero has no inverse and the loop never reaches it, so its entry is the affine constant alone.
  sbox[0] = 0x63;
  return sbox;
}

constexpr uint32_t rotl32(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

struct Tables {
  uint32_t round[4][256];
  uint32_t last[4][256];
};

constexpr Tables makeTables() {
  Tables t{};
  std::array<uint8_t, 256> sbox = makeSbox();
  for (int i = 0; i < 256; i++) {
    uint32_t s = sbox[i];
    uint32_t s2 = xtime(sbox[i]);
    uint32_t s3 = s2 ^ s;
    // The MixColumns column (2s, s, s, 3s), packed low byte first to match the little-endian
    // column words.
    uint32_t w = s2 | (s << 8) | (s << 16) | (s3 << 24);
    for (int r = 0; r < 4; r++) {
      // Table r serves the byte taken from row r, so its entry is the same column rotated up by r
      // bytes. For r = 1 the bytes are (3s, 2s, s, s).
      t.round[r][i] = r == 0 ? w : rotl32(w, 8 * r);
      // The final round has no MixColumns, so S(x) sits alone in byte r.
      t.last[r][i] = s << (8 * r);
    }
  }
  return t;
}

constexpr std::array<uint8_t, 256> kSbox = makeSbox();
constexpr Tables kTables = makeTables();

inline uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline void encryptWords(const AesKeySchedule* schedule, uint32_t s[4]) {
  const uint8_t* rk = schedule->roundKeys;
  const auto& T = kTables.round;
  const auto& L = kTables.last;
  // Initial AddRoundKey with the first 16 bytes of the schedule.
  uint32_t s0 = s[0] ^ load32(rk), s1 = s[1] ^ load32(rk + 4);
  uint32_t s2 = s[2] ^ load32(rk + 8), s3 = s[3] ^ load32(rk + 12);
  const int rounds = schedule->rounds;
  // Runs rounds - 1 full rounds. With 10 rounds that is 9 here plus the final round below, using
  // 11 round keys in all.
  for (int r = 1; r < rounds; r++) {
    rk += 16;
    // Output column c takes row r from input column (c + r) mod 4, which folds ShiftRows into the
    // lookups. Here t0 reads row 0 of s0, row 1 of s1, row 2 of s2 and row 3 of s3.
    uint32_t t0 = T[0][s0 & 0xff] ^ T[1][(s1 >> 8) & 0xff] ^ T[2][(s2 >> 16) & 0xff] ^
                  T[3][s3 >> 24] ^ load32(rk);
    uint32_t t1 = T[0][s1 & 0xff] ^ T[1][(s2 >> 8) & 0xff] ^ T[2][(s3 >> 16) & 0xff] ^
                  T[3][s0 >> 24] ^ load32(rk + 4);
    uint32_t t2 = T[0][s2 & 0xff] ^ T[1][(s3 >> 8) & 0xff] ^ T[2][(s0 >> 16) & 0xff] ^
                  T[3][s1 >> 24] ^ load32(rk + 8);
    uint32_t t3 = T[0][s3 & 0xff] ^ T[1][(s0 >> 8) & 0xff] ^ T[2][(s1 >> 16) & 0xff] ^
                  T[3][s2 >> 24] ^ load32(rk + 12);
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += 16;
  s[0] = L[0][s0 & 0xff] ^ L[1][(s1 >> 8) & 0xff] ^ L[2][(s2 >> 16) & 0xff] ^ L[3][s3 >> 24] ^
         load32(rk);
  s[1] = L[0][s1 & 0xff] ^ L[1][(s2 >> 8) & 0xff] ^ L[2][(s3 >> 16) & 0xff] ^ L[3][s0 >> 24] ^
         load32(rk + 4);
  s[2] = L[0][s2 & 0xff] ^ L[1][(s3 >> 8) & 0xff] ^ L[2][(s0 >> 16) & 0xff] ^ L[3][s1 >> 24] ^
         load32(rk + 8);
  s[3] = L[0][s3 & 0xff] ^ L[1][(s0 >> 8) & 0xff] ^ L[2][(s1 >> 16) & 0xff] ^ L[3][s2 >> 24] ^
         load32(rk + 12);
}

inline void loadBlock(const uint8_t* p, uint32_t s[4]) {
  for (int i = 0; i < 4; i++) s[i] = load32(p + 4 * i);
}

inline void storeBlock(uint8_t* p, const uint32_t s[4]) {
  for (int i = 0; i < 4; i++) store32(p + 4 * i, s[i]);
}

}  // namespace

void expandKey(const uint8_t* key, size_t keyBytes, AesKeySchedule* schedule) {
  static const uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};
  // nk is the key length in 32-bit words: 4, 6 or 8, giving 10, 12 or 14 rounds and 44, 52 or 60
  // schedule words.
  const int nk = static_cast<int>(keyBytes / 4);
  const int rounds = nk + 6;
  const int words = 4 * (rounds + 1);
  uint8_t* w = schedule->roundKeys;
  memcpy(w, key, keyBytes);
  for (int i = nk; i < words; i++) {
    uint8_t t[4];
    memcpy(t, w + 4 * (i - 1), 4);
    // At every nk-th word, RotWord, SubWord and the round constant are applied in one step. t[0]
    // takes S(t[1]) because the word rotates left by one byte.
    if (i % nk == 0) {
      uint8_t first = t[0];
      // i / nk - 1 reaches at most 9 (a 16-byte key at i = 40), within the 10 constants.
      t[0] = static_cast<uint8_t>(kSbox[t[1]] ^ kRcon[i / nk - 1]);
      t[1] = kSbox[t[2]];
      t[2] = kSbox[t[3]];
      t[3] = kSbox[first];
    } else if (nk > 6 && i % nk == 4) {
      for (uint8_t& b : t) b = kSbox[b];
    }
    for (int j = 0; j < 4; j++) w[4 * i + j] = static_cast<uint8_t>(w[4 * (i - nk) + j] ^ t[j]);
  }
  schedule->rounds = rounds;
}

void encryptBlockPortable(const AesKeySchedule* schedule, const uint8_t* in, uint8_t* out) {
  uint32_t s[4];
  loadBlock(in, s);
  encryptWords(schedule, s);
  storeBlock(out, s);
}

void eaxEncryptBlocksPortable(AesEaxCipher* cipher, uint8_t* data, size_t blocks) {
  uint32_t mac[4], ks[4];
  loadBlock(cipher->cipherMac, mac);
  for (size_t b = 0; b < blocks; b++, data += 16) {
    // The counter is read and stepped before the encryption, so cipher->counter already holds the
    // next block's value when the loop ends.
    loadBlock(cipher->counter, ks);
    incrementCounter(cipher->counter);
    encryptWords(&cipher->schedule, ks);
    encryptWords(&cipher->schedule, mac);
    for (int i = 0; i < 4; i++) {
      uint32_t c = load32(data + 4 * i) ^ ks[i];
      store32(data + 4 * i, c);
      mac[i] ^= c;
    }
  }
  storeBlock(cipher->cipherMac, mac);
  // The last key stream block is fully used. Its position stays 16, so these saved bytes are never
  // read again.
  storeBlock(cipher->keystream, ks);
}

void eaxDecryptBlocksPortable(AesEaxCipher* cipher, uint8_t* data, size_t blocks) {
  uint32_t mac[4], ks[4];
  loadBlock(cipher->cipherMac, mac);
  for (size_t b = 0; b < blocks; b++, data += 16) {
    loadBlock(cipher->counter, ks);
    incrementCounter(cipher->counter);
    encryptWords(&cipher->schedule, ks);
    encryptWords(&cipher->schedule, mac);
    for (int i = 0; i < 4; i++) {
      uint32_t c = load32(data + 4 * i);
      // The incoming ciphertext is folded into the MAC before the key stream is removed, so
      // decryption MACs the same bytes that encryption did.
      mac[i] ^= c;
      store32(data + 4 * i, c ^ ks[i]);
    }
  }
  storeBlock(cipher->cipherMac, mac);
  storeBlock(cipher->keystream, ks);
}

}  // namespace aescore
}  // namespace crypto
