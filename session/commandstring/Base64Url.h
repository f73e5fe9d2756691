// The URL-safe base64 of command-string values: the alphabet A-Z a-z 0-9 "-"
// "_", three bytes to four characters, "=" padding for a last group of one or
// two bytes; no input gives no text. Its output never holds ";", so any
// bytes can travel in a command-string field this way.
#ifndef COMMANDSTRING_BASE64URL_H
#define COMMANDSTRING_BASE64URL_H

#include <cstddef>
#include <string>

namespace viewer {

std::string base64UrlEncode(const void* data, std::size_t length);

}  // namespace viewer

#endif  // COMMANDSTRING_BASE64URL_H
