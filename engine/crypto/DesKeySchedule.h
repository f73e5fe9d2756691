// crypto::DesKeySchedule: a single-DES key schedule for the password
// challenge, and the two operations that use it. The schedule is secret
// (it is derived from the password) and is overwritten with zeros when it
// is destroyed or set again. A value owned by one thread; not copyable.
#ifndef CRYPTO_DESKEYSCHEDULE_H
#define CRYPTO_DESKEYSCHEDULE_H

#include <cstdint>

namespace crypto {

class DesKeySchedule {
 public:
  DesKeySchedule();
  ~DesKeySchedule();
  DesKeySchedule(const DesKeySchedule&) = delete;
  DesKeySchedule& operator=(const DesKeySchedule&) = delete;

  // The cryptography library's schedule, for the functions below.
  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  // Large enough for the library's schedule (checked where it is used).
  alignas(16) uint8_t storage_[128];
};

// Builds the schedule from 8 key bytes with the bit order of each byte
// reversed (bit b to bit 7 - b for b = 0..6; bit 7 is dropped and the
// parity bit 0 is left 0), without a parity or weak-key check. The
// reversed copy of the key is wiped before returning.
void desSetKeyMirrored(const uint8_t key[8], DesKeySchedule& schedule);

// One 8-byte block through DES in ECB mode; `in` and `out` may be the
// same block.
void desEncryptBlock(const DesKeySchedule& schedule, const uint8_t in[8], uint8_t out[8],
                     bool encrypt);

}  // namespace crypto

#endif  // CRYPTO_DESKEYSCHEDULE_H
