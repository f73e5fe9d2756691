// crypto::AESInStream over sealed messages that arrive in pieces, opened
// with a fixed key and read by a reader of the fuzzer's choosing.
//
// Input: arrival plan, flags (bit 0 AES-256, bit 1 the portable cipher
// instead of the CPU's AES instructions, bits 2-3 buffer size), read
// script (counted), then the sealed bytes.
//
// With an empty script, the plaintext handed out must be exactly that of
// the messages the test server's own EAX opens, in order, up to the first
// that is forged, too long for the buffer or incomplete.
#include <cstdint>
#include <memory>

#include "common/Arrivals.h"
#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "common/ReadScript.h"
#include "common/SealedKey.h"
#include "crypto/AESInStream.h"
#include "crypto/AesEaxCipher.h"
#include "crypto/WipedBytes.h"
#include "rfbserver/Eax.h"

namespace {

const int kBufSizes[4] = {0, 1, 100, 4096};

// The plaintext of the messages that open, in order, until one does not.
fuzz::Bytes openReference(const fuzz::Bytes& sealed, const fuzz::Bytes& key, size_t bufSize) {
  const rfbserver::Eax eax(key);
  fuzz::Bytes out;
  uint8_t nonce[16] = {};
  size_t i = 0;
  while (i + 2 <= sealed.size()) {
    const size_t length = (size_t(sealed[i]) << 8) | sealed[i + 1];
    if (length > bufSize || sealed.size() - i - 2 < length + 16) break;
    fuzz::Bytes payload(sealed.begin() + static_cast<std::ptrdiff_t>(i + 2),
                        sealed.begin() + static_cast<std::ptrdiff_t>(i + 2 + length));
    if (!eax.open(nonce, sizeof nonce, &sealed[i], 2, payload.data(), length,
                  &sealed[i + 2 + length]))
      break;
    out.insert(out.end(), payload.begin(), payload.end());
    for (uint8_t& b : nonce)
      if (++b != 0) break;
    i += 2 + length + 16;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogger::install();
  fuzz::FuzzInput input(data, size);
  fuzz::Arrivals arrivals(input);
  const uint8_t flags = input.u8();
  const fuzz::Bytes key = fuzz::sealedStreamKey((flags & 1) ? 32 : 16);
  crypto::setAesPath((flags & 2) ? crypto::AesPath::kPortable : crypto::AesPath::kHardware);
  const int bufSize = kBufSizes[(flags >> 2) & 3];
  fuzz::ReadScript script(input.counted());
  const fuzz::Bytes sealed = input.rest();
  arrivals.add(sealed);
  arrivals.close();

  const crypto::WipedBytes wipedKey(key.data(), key.size());
  crypto::AESInStream in(arrivals.stream(), wipedKey, bufSize);
  fuzz::Bytes out;
  const bool compare = script.empty();
  if (compare) script.record(&out);
  try {
    if (script.run(in, arrivals)) script.drain(in, arrivals);
  } catch (plat::Exception&) {
  }
  if (compare) {
    const size_t limit = bufSize == 0 ? crypto::AESInStream::kDefaultBufSize : size_t(bufSize);
    FUZZ_CHECK(out == openReference(sealed, key, limit));
  }
  return 0;
}
