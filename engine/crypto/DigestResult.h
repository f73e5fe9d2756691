// The digest of a key as the embedding connection shows it: the 20 bytes of
// SHA-1 and a short text form, the first 8 bytes as lower-case hexadecimal
// pairs joined by "-" ("a9-99-3e-36-47-06-81-6a"). The text is for display;
// code comparing identities compares the full digest.
//
// A DigestResult owns its two buffers and frees them when destroyed (or
// earlier through freeDigestBuffers). It is moved, never copied.
#ifndef CRYPTO_DIGESTRESULT_H
#define CRYPTO_DIGESTRESULT_H

#include <cstddef>
#include <cstdint>

namespace crypto {

struct DigestResult {
  static constexpr int32_t kDigestLength = 20;
  static constexpr size_t kTextLength = 23;

  DigestResult() = default;
  DigestResult(DigestResult&& other) noexcept;
  DigestResult& operator=(DigestResult&& other) noexcept;
  DigestResult(const DigestResult&) = delete;
  DigestResult& operator=(const DigestResult&) = delete;
  ~DigestResult();

  int32_t digestLength = 0;   // 20 once filled
  uint8_t* digest = nullptr;  // digestLength bytes (delete[])
  char* text = nullptr;       // NUL-terminated, 23 characters (delete[])
};

// SHA-1 of `length` bytes at `data`, with its text form.
DigestResult digestBytes(const void* data, size_t length);

// Frees the text and the digest; the record is empty afterwards.
void freeDigestBuffers(DigestResult* result);

}  // namespace crypto

#endif  // CRYPTO_DIGESTRESULT_H
