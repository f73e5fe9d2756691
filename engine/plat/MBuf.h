// An owned array of `length` elements of a plain type T: the byte strings of
// binary parameters and hexadecimal decoding (MBuf<unsigned char>) and the
// converted clipboard texts (MBuf<char>, which keep a NUL after the last
// element). A value type: copies are deep.
//
// The elements are overwritten with zeros before their memory is freed,
// since byte strings carry key material. One thread at a time.
#ifndef PLAT_MBUF_H
#define PLAT_MBUF_H

#include <cstring>
#include <new>
#include <type_traits>

namespace plat {

template <typename T>
class MBuf {
  static_assert(std::is_trivially_copyable<T>::value, "MBuf holds plain values");

 public:
  MBuf() : length_(0), data_(nullptr) {}
  MBuf(const T* data, int length) : length_(0), data_(nullptr) { assign(data, length); }
  MBuf(const MBuf& other) : length_(0), data_(nullptr) { assign(other.data_, other.length_); }
  MBuf& operator=(const MBuf& other) {
    if (this != &other) assign(other.data_, other.length_);
    return *this;
  }
  ~MBuf() { clear(); }

  int length() const { return length_; }
  const T* data() const { return data_; }
  T* data() { return data_; }

  // Frees the elements (wiped first); length 0 and null data afterwards.
  void clear() { adopt(nullptr, 0); }

  // Replaces the contents by a copy of `length` elements of `data`
  // (empty for length <= 0). The old contents go only once the copy exists.
  void assign(const T* data, int length) {
    T* copy = nullptr;
    if (length > 0) {
      copy = new T[static_cast<size_t>(length)];
      memcpy(copy, data, sizeof(T) * static_cast<size_t>(length));
    }
    adopt(copy, length > 0 ? length : 0);
  }

  // Takes ownership of `data` (allocated with new[]) as `length` elements,
  // freeing the old contents.
  void adopt(T* data, int length) {
    if (data_) {
      wipe(data_, length_);
      delete[] data_;
    }
    data_ = data;
    length_ = data ? length : 0;
  }

  // Hands the array over to the caller (delete[]) and leaves the MBuf empty.
  T* release() {
    T* result = data_;
    data_ = nullptr;
    length_ = 0;
    return result;
  }

 private:
  static void wipe(T* data, int length) {
    // explicit_bzero is not removed as a dead store before the delete.
    if (length > 0) explicit_bzero(data, sizeof(T) * static_cast<size_t>(length));
  }

  int length_;  // elements in data_; 0 when data_ is null
  T* data_;     // owned, or null
};

}  // namespace plat

#endif  // PLAT_MBUF_H
