// Text the page hands over that must not linger in memory: the password of
// "setCredentials" and the private key of "connect". The bytes live in one
// heap block that is overwritten with zeros before it is freed or replaced,
// so copies made along the way are wiped too. Holds any bytes (NULs too) and
// keeps a NUL after them for C callers.
//
// A value type; one thread at a time.
#ifndef NACL_UTIL_SECRETSTRING_H
#define NACL_UTIL_SECRETSTRING_H

#include <cstddef>
#include <string>

namespace nacl {

class SecretString {
 public:
  SecretString() noexcept;
  SecretString(const char* data, size_t size);
  explicit SecretString(const std::string& text);
  ~SecretString();

  SecretString(const SecretString& other);
  SecretString& operator=(const SecretString& other);
  // Moving hands the block over; the source is left empty.
  SecretString(SecretString&& other) noexcept;
  SecretString& operator=(SecretString&& other) noexcept;

  // Wipes and empties.
  void clear() noexcept;

  const char* data() const { return mData != nullptr ? mData : ""; }
  const char* c_str() const { return data(); }
  size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }

  bool operator==(const SecretString& other) const;
  bool operator!=(const SecretString& other) const { return !(*this == other); }

 private:
  char* mData;  // owned, mSize bytes and a NUL; null when empty
  size_t mSize;
};

// Overwrites the characters of `text` with zeros (its length stays).
void wipe(std::string& text) noexcept;

}  // namespace nacl

#endif  // NACL_UTIL_SECRETSTRING_H
