// The RSA key and big-number readers over bytes that arrive in pieces:
// public keys as the server presents them, key pairs in the stored form,
// encrypted and signed blocks, and the fixed and variable big-number
// fields.
//
// Input: arrival plan, mode, then per mode:
//   0 public keys, one after another
//   1 key pairs in the private key form, one after another
//   2 a stored key pair (counted), then blocks it decrypts
//   3 a stored key pair (counted), then blocks its public half verifies
//   4 maxLen (U16), then variable-form numbers
//   5 length (U16, at most 4096), then fixed-form numbers
// Every key or number read must write back to the same bytes and read
// again; library operations on a key read from the input may fail, but
// only with the key's own exceptions. Operations on keys above 4096 bits
// are left out to keep runs short (the readers still take them).
#include <openssl/bn.h>

#include <cstdint>
#include <memory>

#include "common/Arrivals.h"
#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "crypto/BigNum.h"
#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPublicKey.h"
#include "crypto/WipedBytes.h"
#include "rdr/ByteReader.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/Random.h"

namespace {

using fuzz::Bytes;

constexpr int kMaxOperatedBits = 4096;

Bytes bytesOf(const rdr::MemOutStream& out) {
  return Bytes(out.data(), out.data() + out.length());
}

// Keys whose modulus is shorter than announced write back with fewer bits,
// possibly below the readers' minimum or too short for the exponent: then
// there is no round trip to check.
bool writesBack(const crypto::RsaKey& key) {
  return key.getKeyLength() >= int(crypto::RsaKey::kMinKeyBits);
}

void checkPublicKey(crypto::RsaPublicKey& key) {
  // A modulus with leading zero bytes (even all zeros) has fewer bits than announced.
  FUZZ_CHECK(key.getKeyLength() >= 0 && key.getKeyLength() <= int(crypto::RsaKey::kMaxKeyBits));
  rdr::MemOutStream written;
  try {
    key.writePublicKey(written);
  } catch (crypto::BigNumOverflow&) {
    return;  // an exponent longer than the modulus
  }
  if (writesBack(key)) {
    crypto::RsaPublicKey again;
    rdr::MemInStream in(written.data(), static_cast<size_t>(written.length()));
    bool complete = false;
    FUZZ_MUST(complete = again.readPublicKey(in));
    FUZZ_CHECK(complete);
    rdr::MemOutStream rewritten;
    FUZZ_MUST(again.writePublicKey(rewritten));
    FUZZ_CHECK(bytesOf(written) == bytesOf(rewritten));
  }
  if (key.getKeyLength() > kMaxOperatedBits) return;
  rdr::MemOutStream block;
  const uint8_t message[16] = {1, 2, 3};
  try {
    key.encrypt(block, message, sizeof message);
    FUZZ_CHECK(block.length() == 2 + key.getKeySize());
  } catch (crypto::RsaException&) {
  }
}

void checkPrivateKey(crypto::RsaPrivateKey& key) {
  rdr::MemOutStream written;
  written.setWipe(true);
  try {
    key.writePrivateKey(written);
  } catch (crypto::BigNumOverflow&) {
    return;  // a number longer than its field at the written length
  }
  if (writesBack(key)) {
    crypto::RsaPrivateKey again;
    FUZZ_MUST(again.readStoredKey(written.data(), static_cast<size_t>(written.length())));
    rdr::MemOutStream rewritten;
    rewritten.setWipe(true);
    FUZZ_MUST(again.writePrivateKey(rewritten));
    FUZZ_CHECK(bytesOf(written) == bytesOf(rewritten));
  }
  if (key.getKeyLength() > kMaxOperatedBits) return;
  try {
    key.checkKeysMatch();
  } catch (crypto::RsaException&) {
  }
}

// Reads blocks with the stored key until the data ends.
template <class Read>
void readBlocks(fuzz::Arrivals& arrivals, const crypto::RsaKey& key, Read read) {
  if (key.getKeyLength() > kMaxOperatedBits) return;
  arrivals.run([&] {
    for (;;) {
      crypto::WipedBytes output;
      bool done;
      try {
        done = read(output);
      } catch (crypto::RsaException&) {
        continue;  // the block is used up; the next one follows
      }
      if (!done) return false;
      // The padding takes 11 bytes of a real key's block; a key of no bits
      // (a zero modulus) recovers nothing from its empty block.
      FUZZ_CHECK(output.length() + 11 <= size_t(key.getKeySize()) || output.length() == 0);
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The module's start-up: a log sink and the random source.
  static const bool ready = (fuzz::QuietLogger::install(), rdr::impl::Random::initialise(), true);
  (void)ready;
  fuzz::FuzzInput input(data, size);
  fuzz::Arrivals arrivals(input);
  rdr::InStream& in = arrivals.stream();
  const int mode = input.u8() % 6;
  try {
    switch (mode) {
      case 0: {
        arrivals.add(input.rest());
        arrivals.close();
        crypto::RsaPublicKey key;
        arrivals.run([&] {
          while (key.tryReadPublicKey(in)) checkPublicKey(key);
          return false;
        });
        break;
      }
      case 1: {
        arrivals.add(input.rest());
        arrivals.close();
        crypto::RsaPrivateKey key;
        arrivals.run([&] {
          while (key.readPrivateKey(in)) checkPrivateKey(key);
          return false;
        });
        break;
      }
      case 2:
      case 3: {
        const Bytes stored = input.counted();
        crypto::RsaPrivateKey key;
        try {
          key.readStoredKey(stored.data(), stored.size());
        } catch (crypto::CorruptKeyException&) {
          return 0;
        }
        arrivals.add(input.rest());
        arrivals.close();
        if (mode == 2) {
          readBlocks(arrivals, key, [&](crypto::WipedBytes& out) { return key.decrypt(in, out); });
        } else {
          crypto::RsaPublicKey publicKey;
          publicKey.copyPublicKey(key);
          readBlocks(arrivals, publicKey,
                     [&](crypto::WipedBytes& out) { return publicKey.verify(in, out); });
        }
        break;
      }
      case 4: {
        const size_t maxLen = input.u16();
        arrivals.add(input.rest());
        arrivals.close();
        rdr::ByteReader reader;
        arrivals.run([&] {
          for (;;) {
            BIGNUM* number = nullptr;
            const bool done = crypto::bigNumReadV(in, &number, reader, maxLen);
            std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> owned(number, BN_clear_free);
            if (!done) return false;
            reader.reset(in);
            const size_t length = static_cast<size_t>(BN_num_bytes(number));
            FUZZ_CHECK(length <= maxLen);
            rdr::MemOutStream written;
            crypto::bigNumWriteV(written, number, length, length);
            rdr::MemInStream back(written.data(), static_cast<size_t>(written.length()));
            rdr::ByteReader backReader;
            BIGNUM* again = nullptr;
            FUZZ_CHECK(crypto::bigNumReadV(back, &again, backReader, maxLen));
            std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> ownedAgain(again, BN_clear_free);
            FUZZ_CHECK(BN_cmp(number, again) == 0);
          }
        });
        break;
      }
      default: {
        const size_t length = input.u16() % 4097;
        const Bytes fields = input.rest();
        arrivals.add(fields);
        arrivals.close();
        rdr::ByteReader reader;
        crypto::WipedBytes scratch;
        size_t index = 0;
        arrivals.run([&] {
          for (;; ++index) {
            BIGNUM* number = nullptr;
            const bool secret = (index & 1) != 0;
            const bool done = crypto::bigNumReadF(in, &number, length, reader,
                                                  secret ? &scratch : nullptr, secret);
            std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> owned(number, BN_clear_free);
            if (!done) return false;
            reader.reset(in);
            rdr::MemOutStream written;
            crypto::bigNumWriteF(written, number, length);
            const Bytes field(fields.begin() + static_cast<std::ptrdiff_t>(index * length),
                              fields.begin() + static_cast<std::ptrdiff_t>((index + 1) * length));
            FUZZ_CHECK(bytesOf(written) == field);
            if (length == 0) return false;
          }
        });
        break;
      }
    }
  } catch (plat::Exception&) {
  }
  return 0;
}
