/*
 * Implements the wiping byte buffer: blocks are freed only through clear(), which zeroes all
 * capacity_ bytes first. resize and assign grow by allocating a fresh block before clearing the
 * old one, and moves hand the block over, leaving the source empty.
 */
#include "crypto/WipedBytes.h"

#include <cstring>
#include <utility>

namespace crypto {

void wipeMemory(void* p, size_t length) {
  // A null pointer or zero length does nothing; explicit_bzero is used because the compiler may
  // drop a plain memset before a free.
  if (p != nullptr && length > 0) explicit_bzero(p, length);
}

bool equalConstantTime(const void* a, const void* b, size_t length) {
  const volatile uint8_t* x = static_cast<const volatile uint8_t*>(a);
  const volatile uint8_t* y = static_cast<const volatile uint8_t*>(b);
  uint8_t diff = 0;
  // ORs every byte difference instead of returning early, so the loop always runs length times.
  for (size_t i = 0; i < length; i++) diff = static_cast<uint8_t>(diff | (x[i] ^ y[i]));
  return diff == 0;
}

WipedBytes::WipedBytes(size_t length) {
  resize(length);
}

WipedBytes::WipedBytes(const void* data, size_t length) {
  assign(data, length);
}

WipedBytes::WipedBytes(const WipedBytes& other) {
  assign(other.data_, other.length_);
}

WipedBytes::WipedBytes(WipedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

WipedBytes& WipedBytes::operator=(const WipedBytes& other) {
  if (this != &other) assign(other.data_, other.length_);
  return *this;
}

WipedBytes& WipedBytes::operator=(WipedBytes&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

WipedBytes::~WipedBytes() {
  clear();
}

void WipedBytes::resize(size_t length) {
  if (length > capacity_) {
    uint8_t* block = new uint8_t[length];
    if (length_ > 0) memcpy(block, data_, length_);
    // Zeroes only the new tail; for example, growing from 4 to 10 copies 4 bytes and zeroes 6.
    memset(block + length_, 0, length - length_);
    clear();
    data_ = block;
    capacity_ = length;
  } else if (length > length_) {
    memset(data_ + length_, 0, length - length_);
  }
  length_ = length;
}

void WipedBytes::assign(const void* data, size_t length) {
  // Shrinking or refilling within capacity_ reuses the block; only a length above capacity_
  // allocates.
  if (length > capacity_) {
    uint8_t* block = new uint8_t[length];
    clear();
    data_ = block;
    capacity_ = length;
  }
  if (length > 0) memmove(data_, data, length);
  length_ = length;
}

void WipedBytes::clear() {
  wipeMemory(data_, capacity_);
  delete[] data_;
  data_ = nullptr;
  length_ = capacity_ = 0;
}

bool WipedBytes::operator==(const WipedBytes& other) const {
  // Lengths are compared first, so buffers of different length return false before any byte is
  // read.
  return length_ == other.length_ && equalConstantTime(data_, other.data_, length_);
}

}  // namespace crypto
