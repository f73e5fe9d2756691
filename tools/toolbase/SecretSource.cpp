#include "toolbase/SecretSource.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace toolbase {

namespace {

// Longest secret line read; longer lines are cut.
const size_t kMaxSecret = 1024;

char* copyOf(const char* text, size_t length) {
  char* copy = new char[length + 1];
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

bool loadSecret(const std::string& file, const std::string& envName, plat::WipedString* out) {
  if (file.empty()) {
    const char* value = envName.empty() ? nullptr : getenv(envName.c_str());
    if (!value) return false;
    out->replace(copyOf(value, strlen(value)));
    return true;
  }
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot read " + file + ": " + strerror(errno));
  plat::WipedString line(static_cast<int>(kMaxSecret + 1));
  size_t length = 0;
  int c;
  while ((c = fgetc(f)) != EOF && c != '\n' && length < kMaxSecret)
    line.text()[length++] = static_cast<char>(c);
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) throw std::runtime_error("cannot read " + file);
  if (length > 0 && line.text()[length - 1] == '\r') length--;
  out->replace(copyOf(line.text(), length));
  return true;
}

bool secretMatches(const std::string& file, const std::string& envName, const char* given) {
  plat::WipedString expected;
  const bool known = loadSecret(file, envName, &expected);
  const size_t expectedLength = known && expected.text() ? strlen(expected.text()) : 0;
  const size_t givenLength = given ? strlen(given) : 0;
  unsigned difference = known && expectedLength == givenLength ? 0 : 1;
  for (size_t i = 0; i < givenLength && i < expectedLength; i++)
    difference |= static_cast<unsigned char>(expected.text()[i] ^ given[i]);
  return difference == 0;
}

}  // namespace toolbase
