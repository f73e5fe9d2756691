/*
 * Seeds the library's random pool from the platform random source at engine start and frees a
 * thread's library state at thread end; the remaining hooks are empty.
 */
#include "crypto/CryptoThreading.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdint>

#include "rdr/RandomStream.h"

namespace crypto {

namespace {
constexpr int kEntropyBytes = 32;
}  // namespace

void addPlatformEntropy() {
  uint8_t bytes[kEntropyBytes];
  try {
    rdr::RandomStream random;
    random.readBytesInto(bytes, sizeof(bytes));
  } catch (...) {
    OPENSSL_cleanse(bytes, sizeof(bytes));
    throw;
  }
  // RAND_add's estimate is in bytes, so all 32 bytes count as fully random.
  RAND_add(bytes, kEntropyBytes, static_cast<double>(kEntropyBytes));
  OPENSSL_cleanse(bytes, sizeof(bytes));
}

void initCryptoThreading() {
  addPlatformEntropy();
}

void shutdownCryptoThreading() {}

void initThreadState() {}

void releaseThreadState() {
  OPENSSL_thread_stop();
}

}  // namespace crypto
