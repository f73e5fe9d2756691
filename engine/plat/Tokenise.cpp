#include "plat/Tokenise.h"

#include <cstring>

namespace plat {

namespace {
// Cuts the token at `cursor` ending at `at` (null: no separator), moving the
// cursor `skip` bytes past `at`.
char* cut(char** cursor, char* at, size_t skip) {
  char* token = *cursor;
  if (at) {
    *at = '\0';
    *cursor = at + skip;
  } else {
    *cursor = nullptr;
  }
  return token;
}
}  // namespace

char* nextToken(char** cursor, char separator) {
  if (!cursor || !*cursor) return nullptr;
  // strchr would find the terminator itself for a NUL separator.
  char* at = separator ? strchr(*cursor, separator) : nullptr;
  return cut(cursor, at, 1);
}

char* cutAtAnyOf(char** cursor, const char* separators) {
  if (!cursor || !*cursor) return nullptr;
  char* at = separators && *separators ? strpbrk(*cursor, separators) : nullptr;
  return cut(cursor, at, 1);
}

char* cutAtString(char** cursor, const char* separator) {
  if (!cursor || !*cursor) return nullptr;
  // An empty separator would match at the cursor forever.
  char* at = separator && *separator ? strstr(*cursor, separator) : nullptr;
  return cut(cursor, at, at ? strlen(separator) : 0);
}

}  // namespace plat
