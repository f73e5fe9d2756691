/*
 * Holds a DES key schedule in fixed, wiped storage and runs the password challenge's single-block
 * DES over it; desSetKeyMirrored must fill the schedule before desEncryptBlock uses it.
 */
#include "crypto/DesKeySchedule.h"

#include <cstring>

#include "crypto/WipedBytes.h"

// Single DES is deprecated in the cryptography library but is exactly what
// the password challenge needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

namespace crypto {

// Guards the casts of storage_ to the library's schedule type in both functions below.
static_assert(sizeof(DES_key_schedule) <= sizeof(uint8_t[128]),
              "DesKeySchedule storage is too small");

DesKeySchedule::DesKeySchedule() {
  memset(storage_, 0, sizeof(storage_));
}

DesKeySchedule::~DesKeySchedule() {
  wipeMemory(storage_, sizeof(storage_));
}

void desSetKeyMirrored(const uint8_t key[8], DesKeySchedule& schedule) {
  DES_cblock mirrored;
  // Example: key byte 0x03 (bits 0 and 1) becomes 0xC0, and 0x80 becomes 0x00 because bit 7 is
  // never copied.
  for (int i = 0; i < 8; i++) {
    uint8_t out = 0;
    for (int b = 0; b < 7; b++)
      if (key[i] & (1u << b)) out = static_cast<uint8_t>(out | (1u << (7 - b)));
    mirrored[i] = out;
  }
  wipeMemory(schedule.storage(), sizeof(DES_key_schedule));
  DES_set_key_unchecked(&mirrored, static_cast<DES_key_schedule*>(schedule.storage()));
  wipeMemory(mirrored, sizeof(mirrored));
}

void desEncryptBlock(const DesKeySchedule& schedule, const uint8_t in[8], uint8_t out[8],
                     bool encrypt) {
  DES_cblock input;
  DES_cblock output;
  // Copying into separate local blocks lets in and out be the same buffer; both copies are wiped
  // afterwards.
  memcpy(input, in, sizeof(input));
  // The library's signature takes a non-const schedule it only reads.
  DES_ecb_encrypt(
      &input, &output,
      const_cast<DES_key_schedule*>(static_cast<const DES_key_schedule*>(schedule.storage())),
      encrypt ? DES_ENCRYPT : DES_DECRYPT);
  memcpy(out, output, sizeof(output));
  wipeMemory(input, sizeof(input));
  wipeMemory(output, sizeof(output));
}

}  // namespace crypto

#pragma GCC diagnostic pop
