/*
 * Counts UTF-8 characters by reading each lead byte for its sequence length and checking its
 * continuation bytes. It returns the byte offset where the counted prefix ends.
 */
#include "viewersdk/sdk/CutTextLimit.h"

namespace qovviewersdk {

namespace {

// Bytes in the sequence that `lead` starts, or 0 when it cannot start one.
int sequenceLength(uint8_t lead) {
  // The number of leading one bits decides the length; a continuation byte (10xxxxxx) falls
  // through to 0.
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

int32_t cutTextSendLength(const char* text, int32_t length, int32_t maxCharacters) {
  if (!text || length <= 0) return 0;
  if (maxCharacters <= 0) return length;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  int32_t end = 0;
  for (int32_t characters = 0; characters < maxCharacters && end < length; ++characters) {
    const int n = sequenceLength(bytes[end]);
    // For example, "aé" is the bytes 61 C3 A9: with maxCharacters 1 the result is 1, and with 2 it
    // is 3.
    if (n == 0 || n > length - end) break;
    bool whole = true;
    for (int i = 1; i < n; ++i) {
      if ((bytes[end + i] & 0xC0) != 0x80) {
        whole = false;
        break;
      }
    }
    if (!whole) break;
    end += n;
  }
  return end;
}

}  // namespace qovviewersdk
