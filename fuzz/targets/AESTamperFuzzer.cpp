// The sealed stream pair end to end: plaintext of the fuzzer's choosing is
// sealed with crypto::AESOutStream, the sealed bytes are tampered with in
// one of several ways, and crypto::AESInStream opens them as they arrive
// in pieces.
//
// Input: arrival plan, flags (bit 0 AES-256, bit 1 the portable cipher),
// maxPayload (U16), writes (a count, then per write counted bytes and a
// flush flag), then the mutation: kind, two U16 positions, a byte.
//
// Whatever the mutation, the reader must get exactly the plaintext of the
// messages before the first one that differs from what was sealed, and the
// stream must then refuse that message ("AES authentication failure"), or
// report its length as too large, or end for want of bytes when it is cut
// off. After a refusal it stays refused.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Arrivals.h"
#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "common/ReadScript.h"
#include "crypto/AESInStream.h"
#include "crypto/AESOutStream.h"
#include "crypto/AesEaxCipher.h"
#include "crypto/WipedBytes.h"
#include "rdr/MemOutStream.h"

namespace {

using fuzz::Bytes;

const char kRefused[] = "AES authentication failure";
const char kTooLarge[] = "AESInStream: AES message too large";
const char kEnded[] = "End of stream";

struct Message {
  size_t offset;
  size_t size;  // length field, payload and tag
};

// Messages one after another by their length fields; the last one may be
// cut off (its size then runs past the end).
std::vector<Message> split(const Bytes& sealed) {
  std::vector<Message> messages;
  size_t i = 0;
  while (i < sealed.size()) {
    size_t length = i + 1 < sealed.size() ? (size_t(sealed[i]) << 8) | sealed[i + 1] : 0;
    messages.push_back({i, length + 18});
    i += length + 18;
  }
  return messages;
}

Bytes slice(const Bytes& b, size_t offset, size_t size) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(offset),
               b.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

Bytes mutate(const Bytes& sealed, const std::vector<Message>& messages, int kind, uint16_t a,
             uint16_t b, uint8_t value) {
  Bytes out = sealed;
  const size_t n = sealed.size();
  const size_t m = messages.size();
  auto message = [&](size_t i) { return slice(sealed, messages[i].offset, messages[i].size); };
  switch (kind) {
    case 1:
      out[a % n] ^= static_cast<uint8_t>(1u << (value & 7));
      break;
    case 2:
      out[a % n] = value;
      break;
    case 3:
      out.resize(a % (n + 1));
      break;
    case 4:
      out.insert(out.begin() + a % (n + 1), value);
      break;
    case 5: {
      const size_t at = a % n;
      const size_t count = std::min<size_t>(1 + b % 64, n - at);
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                out.begin() + static_cast<std::ptrdiff_t>(at + count));
      break;
    }
    case 6: {
      std::vector<Bytes> all;
      for (size_t i = 0; i < m; ++i) all.push_back(message(i));
      std::swap(all[a % m], all[b % m]);
      out.clear();
      for (const Bytes& x : all) out.insert(out.end(), x.begin(), x.end());
      break;
    }
    case 7: {
      const Message& drop = messages[a % m];
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(drop.offset),
                out.begin() + static_cast<std::ptrdiff_t>(drop.offset + drop.size));
      break;
    }
    case 8: {
      const Bytes again = message(a % m);
      out.insert(out.end(), again.begin(), again.end());
      break;
    }
    case 9: {
      const Message& dup = messages[a % m];
      const Bytes again = message(a % m);
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(dup.offset + dup.size), again.begin(),
                 again.end());
      break;
    }
    default:
      break;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogger::install();
  fuzz::FuzzInput input(data, size);
  fuzz::Arrivals arrivals(input);
  const uint8_t flags = input.u8();
  Bytes key((flags & 1) ? 32 : 16);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  crypto::setAesPath((flags & 2) ? crypto::AesPath::kPortable : crypto::AesPath::kHardware);
  const crypto::WipedBytes wipedKey(key.data(), key.size());
  const int maxPayload = 1 + input.u16() % 2000;

  // Seal the writes; remember each message's plaintext.
  rdr::MemOutStream wire;
  Bytes plaintext;
  {
    crypto::AESOutStream sealer(wire, wipedKey, maxPayload);
    const int writes = input.u8() % 16;
    for (int i = 0; i < writes; ++i) {
      const Bytes chunk = input.counted();
      sealer.writeBytes(chunk.data(), chunk.size());
      plaintext.insert(plaintext.end(), chunk.begin(), chunk.end());
      if (input.flag()) sealer.flush();
    }
    sealer.flush();
  }
  const Bytes sealed(wire.data(), wire.data() + wire.length());
  const std::vector<Message> messages = split(sealed);
  std::vector<size_t> plainEnd;  // plaintext bytes up to the end of each message
  for (const Message& msg : messages)
    plainEnd.push_back((plainEnd.empty() ? 0 : plainEnd.back()) + msg.size - 18);
  FUZZ_CHECK(!messages.empty() && plainEnd.back() == plaintext.size());

  const int kind = input.u8() % 10;
  const uint16_t a = input.u16();
  const uint16_t b = input.u16();
  const Bytes tampered = mutate(sealed, messages, kind, a, b, input.u8());

  // What the reader must see: the first message that differs decides.
  const std::vector<Message> received = split(tampered);
  size_t intact = 0;
  while (intact < received.size() && intact < messages.size() &&
         slice(tampered, received[intact].offset,
               std::min(received[intact].size, tampered.size() - received[intact].offset)) ==
             slice(sealed, messages[intact].offset, messages[intact].size))
    ++intact;
  const char* expectedEnd = kEnded;
  if (intact < received.size()) {
    const Message& first = received[intact];
    const bool whole = first.offset + first.size <= tampered.size();
    if (first.offset + 1 < tampered.size() &&
        first.size - 18 > crypto::AESInStream::kDefaultBufSize)
      expectedEnd = kTooLarge;
    else if (whole)
      expectedEnd = kRefused;
  }
  const size_t expectedLength = intact == 0 ? 0 : plainEnd[intact - 1];

  arrivals.add(tampered);
  arrivals.close();
  crypto::AESInStream in(arrivals.stream(), wipedKey);
  fuzz::ReadScript reader({});
  Bytes out;
  reader.record(&out);
  std::string ended = "(still waiting)";
  try {
    reader.drain(in, arrivals);
  } catch (plat::Exception& e) {
    ended = e.what();
  }
  FUZZ_CHECK(out.size() == expectedLength);
  FUZZ_CHECK(std::equal(out.begin(), out.end(), plaintext.begin()));
  FUZZ_CHECK(ended == expectedEnd);
  if (ended == kRefused) {
    std::string again;
    try {
      in.readU8();
    } catch (plat::Exception& e) {
      again = e.what();
    }
    FUZZ_CHECK(again == kRefused);
  }
  return 0;
}
