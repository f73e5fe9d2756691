/*
 * Keeps secret bytes in one owned heap block that is zeroed before release: the destructor and
 * both assignments drop the old block through clear, which wipes then deletes, and an empty value
 * holds no block at all.
 */
#include "util/SecretString.h"

#include <cstring>
#include <utility>

namespace nacl {

namespace {

char* copyBytes(const char* data, size_t size) {
  // Zero bytes give no block, so an empty value never allocates and data() falls back to "".
  if (size == 0) return nullptr;
  char* copy = new char[size + 1];
  std::memcpy(copy, data, size);
  copy[size] = '\0';
  return copy;
}

void wipeAndFree(char* data, size_t size) noexcept {
  if (data == nullptr) return;
  // explicit_bzero is not dropped as a dead store before the delete.
  explicit_bzero(data, size);
  delete[] data;
}

}  // namespace

SecretString::SecretString() noexcept : mData(nullptr), mSize(0) {}

SecretString::SecretString(const char* data, size_t size)
    : mData(copyBytes(data, size)), mSize(size) {}

SecretString::SecretString(const std::string& text) : SecretString(text.data(), text.size()) {}

SecretString::~SecretString() {
  clear();
}

SecretString::SecretString(const SecretString& other)
    : mData(copyBytes(other.mData, other.mSize)), mSize(other.mSize) {}

SecretString& SecretString::operator=(const SecretString& other) {
  if (this != &other) {
    // The copy is made before clear, so if the allocation throws, this value stays as it was.
    char* copy = copyBytes(other.mData, other.mSize);
    clear();
    mData = copy;
    mSize = other.mSize;
  }
  return *this;
}

SecretString::SecretString(SecretString&& other) noexcept
    : mData(std::exchange(other.mData, nullptr)), mSize(std::exchange(other.mSize, 0)) {}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    clear();
    mData = std::exchange(other.mData, nullptr);
    mSize = std::exchange(other.mSize, 0);
  }
  return *this;
}

void SecretString::clear() noexcept {
  wipeAndFree(mData, mSize);
  mData = nullptr;
  mSize = 0;
}

bool SecretString::operator==(const SecretString& other) const {
  // Sizes are compared first, so memcmp only runs over equal lengths; two empty values compare
  // equal over zero bytes.
  return mSize == other.mSize && std::memcmp(data(), other.data(), mSize) == 0;
}

void wipe(std::string& text) noexcept {
  if (!text.empty()) explicit_bzero(&text[0], text.size());
}

}  // namespace nacl
