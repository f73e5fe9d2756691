/*
 * Wraps the SHA-1 and SHA-256 routines behind one interface, choosing by digestBits_ at each step;
 * the union holds only the state of the chosen one.
 */
#include "crypto/Sha.h"

#include "crypto/WipedBytes.h"
#include "plat/Exception.h"

namespace crypto {

Sha::Sha(int digestBits) : digestBits_(digestBits) {
  PLAT_ASSERT(digestBits == 160 || digestBits == 224 || digestBits == 256);
  reset();
}

Sha::~Sha() {
  wipeMemory(&context_, sizeof(context_));
}

void Sha::reset() {
  if (digestBits_ == 160)
    sha1Start(&context_.sha1);
  else
    sha256Start(&context_.sha2, digestBits_);
}

void Sha::update(const void* bytes, size_t length) {
  if (digestBits_ == 160)
    sha1Update(&context_.sha1, bytes, length);
  else
    sha256Update(&context_.sha2, bytes, length);
}

void Sha::final(WipedBytes& output) {
  output.resize(static_cast<size_t>(digestBits_ / 8));
  if (digestBits_ == 160)
    sha1Finish(&context_.sha1, output.data());
  else
    sha256Finish(&context_.sha2, output.data());
  // Finishing wipes the context, so restarting it here lets the next update begin a fresh digest.
  reset();
}

}  // namespace crypto
