// util::WipedString: the session library's one string type for secrets (RSA
// key text, passwords, passphrases). Every byte it ever stored is zeroed
// before its memory is freed or reused, short strings and embedded NULs
// included: it has no inline small-string buffer, so all text lives in a
// block from the allocator, and the whole block (not just the text) is wiped
// before it is handed back. Shrinking or reassigning in place wipes the bytes
// no longer used.
//
// A value type owned by one thread at a time. Copies wipe their own blocks;
// a moved-from string is empty and owns nothing. Converting to std::string
// (str()) makes an unwiped copy: only for the engine call that takes the
// text, never to keep.
//
// BasicWipedString takes the allocator so tests can watch every block
// freed; the library uses WipedString.
#ifndef UTIL_WIPEDSTRING_H
#define UTIL_WIPEDSTRING_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace util {

// Overwrites `length` bytes at `p` with zeros; never optimised away.
void wipeBytes(void* p, std::size_t length) noexcept;

template <class Allocator>
class BasicWipedString {
 public:
  BasicWipedString() = default;
  // A copy of the NUL-terminated `text` (null reads as empty).
  BasicWipedString(const char* text) { assign(text, text ? std::strlen(text) : 0); }  // NOLINT
  BasicWipedString(const char* data, std::size_t length) { assign(data, length); }
  explicit BasicWipedString(const std::string& text) { assign(text.data(), text.size()); }

  BasicWipedString(const BasicWipedString& other) { assign(other.mData, other.mSize); }
  BasicWipedString(BasicWipedString&& other) noexcept
      : mData(other.mData), mSize(other.mSize), mCapacity(other.mCapacity) {
    other.mData = nullptr;
    other.mSize = 0;
    other.mCapacity = 0;
  }

  BasicWipedString& operator=(const BasicWipedString& other) {
    if (this != &other) assign(other.mData, other.mSize);
    return *this;
  }
  BasicWipedString& operator=(BasicWipedString&& other) noexcept {
    if (this != &other) {
      release();
      mData = other.mData;
      mSize = other.mSize;
      mCapacity = other.mCapacity;
      other.mData = nullptr;
      other.mSize = 0;
      other.mCapacity = 0;
    }
    return *this;
  }

  ~BasicWipedString() { release(); }

  // Replaces the text with a copy of `length` bytes at `data` (which may lie
  // inside this string). Reuses the block when it is large enough, wiping
  // the bytes past the new text; otherwise wipes and frees it.
  void assign(const char* data, std::size_t length) {
    if (length == 0) {
      truncate(0);
      return;
    }
    if (length < mCapacity) {
      std::memmove(mData, data, length);
      truncate(length);
      return;
    }
    char* block = allocate(blockFor(length));
    std::memcpy(block, data, length);
    block[length] = '\0';
    release();
    mData = block;
    mSize = length;
    mCapacity = length + 1;
  }

  // Appends `length` bytes at `data` (not from inside this string).
  void append(const char* data, std::size_t length) {
    if (length == 0) return;
    if (length >= kMaxSize - mSize) throw std::length_error("WipedString");
    const std::size_t size = mSize + length;
    if (size >= mCapacity) {
      std::size_t capacity = blockFor(size);
      if (capacity < 2 * mCapacity) capacity = 2 * mCapacity;  // amortised growth
      char* block = allocate(capacity);
      if (mSize != 0) std::memcpy(block, mData, mSize);
      std::memset(block + mSize, 0, capacity - mSize);
      const std::size_t oldSize = mSize;
      release();
      mData = block;
      mSize = oldSize;
      mCapacity = capacity;
    }
    std::memcpy(mData + mSize, data, length);
    mSize = size;
    mData[mSize] = '\0';
  }

  // Wipes and frees the block: empty, owning nothing.
  void clear() noexcept { release(); }

  std::size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  // The text, NUL-terminated; "" when empty. Valid until the next change.
  const char* c_str() const { return mData ? mData : ""; }
  const char* data() const { return c_str(); }
  // An unwiped copy, for a call that takes std::string; do not keep it.
  std::string str() const { return std::string(c_str(), mSize); }

  bool operator==(const BasicWipedString& other) const {
    return mSize == other.mSize && (mSize == 0 || std::memcmp(mData, other.mData, mSize) == 0);
  }
  bool operator!=(const BasicWipedString& other) const { return !(*this == other); }

 private:
  using Traits = std::allocator_traits<Allocator>;

  static constexpr std::size_t kMaxSize = PTRDIFF_MAX / 2;

  // The block for `length` text bytes and the NUL.
  static std::size_t blockFor(std::size_t length) {
    if (length >= kMaxSize) throw std::length_error("WipedString");
    return length + 1;
  }

  static char* allocate(std::size_t n) {
    Allocator allocator;
    return Traits::allocate(allocator, n);
  }

  // Keeps the first `length` bytes; wipes the rest of the block.
  void truncate(std::size_t length) noexcept {
    if (mData == nullptr) return;
    wipeBytes(mData + length, mCapacity - length);
    mSize = length;
  }

  void release() noexcept {
    if (mData != nullptr) {
      wipeBytes(mData, mCapacity);
      Allocator allocator;
      Traits::deallocate(allocator, mData, mCapacity);
    }
    mData = nullptr;
    mSize = 0;
    mCapacity = 0;
  }

  char* mData = nullptr;      // null, or a block of mCapacity bytes
  std::size_t mSize = 0;      // text bytes; mData[mSize] is NUL
  std::size_t mCapacity = 0;  // every byte is wiped before the block is freed
};

using WipedString = BasicWipedString<std::allocator<char>>;

}  // namespace util

#endif  // UTIL_WIPEDSTRING_H
