// The text conversions clipboard text goes through: ISO-8859-1 to UTF-8
// and back, the UTF-8 check that rewrites overlong forms, and the encoder.
//
// Input: a code point (U32), then the text.
//
// ISO-8859-1 text must come back unchanged through UTF-8 (up to its first
// NUL); what the converter produces is well-formed UTF-8 that the check
// leaves alone; the check is idempotent; the encoder writes 1 to 4 bytes
// that the check accepts for any value but surrogates, and refuses what
// lies outside 0..U+10FFFF.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "plat/MBuf.h"
#include "plat/Unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const int codePoint = static_cast<int>(input.u32());
  const fuzz::Bytes bytes = input.rest();
  static const char kNothing = '\0';
  const char* begin = bytes.empty() ? &kNothing : reinterpret_cast<const char*>(bytes.data());
  const char* end = begin + bytes.size();

  // ISO-8859-1 -> UTF-8 -> ISO-8859-1.
  char* utf8End = nullptr;
  std::unique_ptr<char[]> utf8(plat::latin1ToUTF8(begin, end, &utf8End));
  FUZZ_CHECK(utf8End != nullptr && *utf8End == '\0');
  const std::string all(bytes.begin(), bytes.end());
  const std::string latin1 = all.substr(0, all.find('\0'));
  std::unique_ptr<char[]> back(plat::utf8ToLatin1(utf8.get(), utf8End, nullptr));
  FUZZ_CHECK(latin1 == back.get());
  std::string normalised(utf8.get(), utf8End);
  FUZZ_CHECK(plat::normaliseUTF8(&normalised[0]));
  FUZZ_CHECK(normalised == utf8.get());

  // Any bytes as UTF-8.
  std::unique_ptr<char[]> lossy(plat::utf8ToLatin1(begin, end, nullptr));
  FUZZ_CHECK(std::strlen(lossy.get()) <= bytes.size());
  std::string text(latin1);
  try {
    if (plat::normaliseUTF8(&text[0])) {
      const std::string once(text.c_str());
      std::string twice(once);
      FUZZ_CHECK(plat::normaliseUTF8(&twice[0]));
      FUZZ_CHECK(std::string(twice.c_str()) == once);
    }
  } catch (plat::Exception&) {
    // a four-byte form above U+10FFFF
  }

  // The buffer forms.
  plat::MBuf<char> buf;
  plat::utf8ToLatin1Buf(static_cast<int>(bytes.size()), begin, &buf);
  FUZZ_CHECK(buf.length() >= 0);
  if (buf.data() != nullptr) FUZZ_CHECK(buf.data()[buf.length()] == '\0');
  plat::latin1ToUTF8Buf(static_cast<int>(bytes.size()), begin, &buf);
  FUZZ_CHECK(buf.length() >= 0);
  if (buf.data() != nullptr) FUZZ_CHECK(buf.data()[buf.length()] == '\0');

  // The encoder.
  char encoded[8] = {};
  char* cursor = encoded;
  try {
    plat::encodeUTF8(codePoint, &cursor);
    FUZZ_CHECK(codePoint >= 0 && codePoint <= 0x10FFFF);
    const ptrdiff_t n = cursor - encoded;
    FUZZ_CHECK(n >= 1 && n <= 4);
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint != 0 && !surrogate) {
      std::string copy(encoded, static_cast<size_t>(n));
      FUZZ_CHECK(plat::normaliseUTF8(&copy[0]));
      FUZZ_CHECK(copy == std::string(encoded, static_cast<size_t>(n)));
    }
  } catch (plat::Exception&) {
    FUZZ_CHECK(codePoint < 0 || codePoint > 0x10FFFF);
    FUZZ_CHECK(cursor == encoded);
  }
  return 0;
}
