// Sole owner of one heap object, deleted when the ScopedPtr goes or is reset.
// Not copyable; movable. Dereferencing an empty one is a failed check
// (qov::AssertionFailureException). Not synchronised.
#ifndef QOV_SCOPEDPTR_H
#define QOV_SCOPEDPTR_H

#include <cstddef>
#include <utility>

#include "common/AssertionFailureException.h"

namespace qov {

template <class T>
class ScopedPtr {
 public:
  ScopedPtr() : p_(nullptr) {}
  // Takes ownership of `p`.
  explicit ScopedPtr(T* p) : p_(p) {}
  ScopedPtr(ScopedPtr&& other) noexcept : p_(other.detach()) {}
  ~ScopedPtr() { delete p_; }

  ScopedPtr(const ScopedPtr&) = delete;
  ScopedPtr& operator=(const ScopedPtr&) = delete;
  ScopedPtr& operator=(ScopedPtr&& other) noexcept {
    reset(other.detach());
    return *this;
  }

  // Deletes the current object (unless it is `p`) and owns `p` instead.
  void reset(T* p = nullptr) {
    if (p == p_) return;
    T* old = p_;
    p_ = p;
    delete old;
  }

  // Gives up ownership without deleting.
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  T* operator->() const {
    QOV_CHECK(p_);
    return p_;
  }
  T& operator*() const {
    QOV_CHECK(p_);
    return *p_;
  }

 private:
  T* p_;
};

template <class T>
bool operator==(const ScopedPtr<T>& a, std::nullptr_t) {
  return a.get() == nullptr;
}
template <class T>
bool operator!=(const ScopedPtr<T>& a, std::nullptr_t) {
  return a.get() != nullptr;
}

}  // namespace qov

#endif  // QOV_SCOPEDPTR_H
