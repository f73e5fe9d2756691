#include "toolbase/SecretSource.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "toolbase/FileDescriptor.h"
#include "toolbase/KeyFile.h"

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

// A block of kMaxSecret + 1 bytes, wiped whole before it is freed.
struct WipeBlock {
  void operator()(char* block) const {
    explicit_bzero(block, kMaxSecret + 1);
    delete[] block;
  }
};


}  // namespace

bool loadSecret(const std::string& file, const std::string& envName, plat::WipedString* out) {
  if (file.empty()) {
    const char* value = envName.empty() ? nullptr : getenv(envName.c_str());
    if (!value) return false;
    out->replace(copyOf(value, strlen(value)));
    return true;
  }
  // Read straight into a block that is wiped, never through a library
  // buffer that would be freed with the secret in it.
  const FileDescriptor source(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) throw std::runtime_error("cannot read " + file + ": " + strerror(errno));
  requirePrivate(source.get(), "the secret file", file);
  std::unique_ptr<char[], WipeBlock> block(new char[kMaxSecret + 1]());
  size_t got = 0;
  while (got < kMaxSecret && !memchr(block.get(), '\n', got)) {
    const ssize_t n = read(source.get(), block.get() + got, kMaxSecret - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot read " + file + ": " + strerror(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // The first line: up to its line end (or a NUL, which no C string carries
  // on), the rest of what was read wiped.
  size_t length = 0;
  while (length < got && block[length] != '\n' && block[length] != '\0') ++length;
  if (length > 0 && block[length - 1] == '\r') --length;
  explicit_bzero(block.get() + length, kMaxSecret + 1 - length);
  out->replace(block.release());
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
