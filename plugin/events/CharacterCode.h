// The character a key event's text types: the code point of the first
// UTF-8 sequence ("\xC3\xA9" gives 0xE9), the value sessions turn into a
// keysym. 0 when the text is empty or does not start with a well-formed
// sequence (overlong forms, surrogates and values past U+10FFFF included).
#ifndef NACL_EVENTS_CHARACTERCODE_H
#define NACL_EVENTS_CHARACTERCODE_H

#include <cstdint>
#include <string>

namespace nacl {

uint32_t firstCodePoint(const std::string& utf8);

}  // namespace nacl

#endif  // NACL_EVENTS_CHARACTERCODE_H
