// fuzz::FuzzInput and fuzz::InputBuilder: the two ends of a fuzz target's
// input layout. A target reads its input as a sequence of fields from the
// front (FuzzInput); the seed generator writes the same fields
// (InputBuilder), so one layout serves both.
//
// A field cut short by the end of the input reads as zero bytes: every
// input means something, and the fuzzer wastes no runs on rejected ones.
// Numbers are big-endian. Plain values; one thread each.
#ifndef FUZZ_COMMON_FUZZINPUT_H
#define FUZZ_COMMON_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  bool flag() { return (u8() & 1) != 0; }
  // n bytes, fewer when the input ends first.
  Bytes bytes(size_t n);
  // A U16 count, then that many bytes (fewer when the input ends first).
  Bytes counted();
  // Everything not read yet.
  Bytes rest();

  size_t left() const { return size_ - pos_; }

 private:
  const uint8_t* const data_;
  const size_t size_;
  size_t pos_ = 0;
};

class InputBuilder {
 public:
  InputBuilder& u8(uint32_t v);
  InputBuilder& u16(uint32_t v);
  InputBuilder& u32(uint32_t v);
  InputBuilder& append(const Bytes& b);
  InputBuilder& append(const std::string& text);
  // A U16 count and the bytes (at most 65535 of them).
  InputBuilder& counted(const Bytes& b);

  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

}  // namespace fuzz

#endif  // FUZZ_COMMON_FUZZINPUT_H
