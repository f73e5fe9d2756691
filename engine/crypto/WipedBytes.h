// The byte buffer of the cryptography code (nonces, digests, session keys,
// RSA plaintexts): a length and an owned block whose bytes are overwritten
// with zeros before the block is freed, in a way the compiler cannot drop.
//
// Growing allocates a new block, copies the old bytes and wipes the old
// block; shrinking only changes the length (the bytes behind it stay until
// the block is wiped). Copies wipe their own block too. A WipedBytes is a
// value owned by one thread at a time.
#ifndef CRYPTO_WIPEDBYTES_H
#define CRYPTO_WIPEDBYTES_H

#include <cstddef>
#include <cstdint>

namespace crypto {

// Overwrites `length` bytes at `p` with zeros; never optimised away.
void wipeMemory(void* p, size_t length);

class WipedBytes {
 public:
  WipedBytes() = default;
  // `length` zero bytes.
  explicit WipedBytes(size_t length);
  // A copy of `length` bytes at `data`.
  WipedBytes(const void* data, size_t length);
  WipedBytes(const WipedBytes& other);
  WipedBytes(WipedBytes&& other) noexcept;
  WipedBytes& operator=(const WipedBytes& other);
  WipedBytes& operator=(WipedBytes&& other) noexcept;
  ~WipedBytes();

  size_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }

  // Makes the length `length`. New bytes beyond the old length are zero.
  void resize(size_t length);

  // Replaces the contents with a copy of `length` bytes at `data`.
  void assign(const void* data, size_t length);

  // Wipes and frees the block; the length becomes 0.
  void clear();

  // Equal lengths and bytes, compared in time independent of the bytes.
  bool operator==(const WipedBytes& other) const;
  bool operator!=(const WipedBytes& other) const { return !(*this == other); }

 private:
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;  // bytes in the block; all of them are wiped
};

// True when the `length` bytes at a and b are equal; the time taken does
// not depend on where they differ (for comparing tags and digests).
bool equalConstantTime(const void* a, const void* b, size_t length);

}  // namespace crypto

#endif  // CRYPTO_WIPEDBYTES_H
