/*
 * Fills and owns a SHA-1 digest record; moves hand its two heap buffers over, and the destructor
 * releases them through freeDigestBuffers.
 */
#include "crypto/DigestResult.h"

#include <cstring>
#include <utility>

#include "crypto/Sha.h"
#include "crypto/WipedBytes.h"
#include "plat/BinToHex.h"
#include "plat/StringUtils.h"

namespace crypto {

namespace {
constexpr int kTextBytes = 8;  // digest bytes shown in the text
}  // namespace

DigestResult::DigestResult(DigestResult&& other) noexcept
    : digestLength(std::exchange(other.digestLength, 0)),
      digest(std::exchange(other.digest, nullptr)),
      text(std::exchange(other.text, nullptr)) {}

DigestResult& DigestResult::operator=(DigestResult&& other) noexcept {
  if (this != &other) {
    // The target's own buffers are released before it takes over the source's, and the source is
    // left empty.
    freeDigestBuffers(this);
    digestLength = std::exchange(other.digestLength, 0);
    digest = std::exchange(other.digest, nullptr);
    text = std::exchange(other.text, nullptr);
  }
  return *this;
}

DigestResult::~DigestResult() {
  freeDigestBuffers(this);
}

DigestResult digestBytes(const void* data, size_t length) {
  Sha sha(160);
  sha.update(data, length);
  WipedBytes sum;
  sha.final(sum);

  DigestResult result;
  result.digest = new uint8_t[DigestResult::kDigestLength];
  memcpy(result.digest, sum.data(), DigestResult::kDigestLength);
  result.digestLength = DigestResult::kDigestLength;
  // Only the first 8 of the 20 digest bytes are shown: 16 hex digits plus 7 separators make the 23
  // characters of kTextLength.
  result.text = plat::binToHex(kTextBytes, result.digest);
  plat::insertSeparators(&result.text, '-', 2);
  return result;
}

void freeDigestBuffers(DigestResult* result) {
  // delete[] on null does nothing, so freeing an empty or already freed record is harmless.
  delete[] result->text;
  result->text = nullptr;
  delete[] result->digest;
  result->digest = nullptr;
  result->digestLength = 0;
}

}  // namespace crypto
