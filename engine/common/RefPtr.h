// Smart pointer over qov::IRefCounted objects.
//
// Built from a raw pointer it adopts the reference that pointer carries (a
// factory's result, an allocated buffer): no addRef. RefPtr::retain() takes a
// new reference instead, for a pointer whose reference belongs to someone
// else. Copies add a reference; assignment adds the new reference before it
// releases the old one, so self-assignment is safe. One RefPtr object is not
// synchronised: it is never assigned from two threads at once.
#ifndef QOV_REFPTR_H
#define QOV_REFPTR_H

#include <cstddef>

#include "common/AssertionFailureException.h"

namespace qov {

template <class T>
class RefPtr {
 public:
  RefPtr() : p_(nullptr) {}
  RefPtr(std::nullptr_t) : p_(nullptr) {}
  // Adopts the reference `p` carries.
  explicit RefPtr(T* p) : p_(p) {}
  // Adds a reference of its own to `p` (when not null).
  static RefPtr retain(T* p) {
    if (p) p->addRef();
    return RefPtr(p);
  }

  RefPtr(const RefPtr& other) : p_(other.p_) {
    if (p_) p_->addRef();
  }
  template <class U>
  RefPtr(const RefPtr<U>& other) : p_(other.get()) {
    if (p_) p_->addRef();
  }
  RefPtr(RefPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  template <class U>
  RefPtr(RefPtr<U>&& other) noexcept : p_(other.detach()) {}

  ~RefPtr() { reset(); }

  RefPtr& operator=(const RefPtr& other) {
    assign(other.p_);
    return *this;
  }
  template <class U>
  RefPtr& operator=(const RefPtr<U>& other) {
    assign(other.get());
    return *this;
  }
  RefPtr& operator=(RefPtr&& other) noexcept {
    T* p = other.detach();
    T* old = p_;
    p_ = p;
    if (old) drop(old);
    return *this;
  }
  RefPtr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  // Releases the pointee (when not empty) and becomes empty.
  void reset() {
    T* old = p_;
    p_ = nullptr;
    if (old) drop(old);
  }

  // Gives up the held reference without releasing it; the caller owns it.
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // An empty pointer is a failed check (qov::AssertionFailureException).
  T* operator->() const {
    QOV_CHECK_AT(p_, 148, "operator->");
    return p_;
  }
  T& operator*() const {
    QOV_CHECK_AT(p_, 142, "operator*");
    return *p_;
  }

 private:
  // Kept out of line: with release() and the pointee's destructor inlined,
  // GCC's use-after-free warning flags every second release of a shared
  // object, not knowing the count.
  __attribute__((noinline)) static void drop(T* p) { p->release(); }

  void assign(T* p) {
    if (p) p->addRef();
    T* old = p_;
    p_ = p;
    if (old) drop(old);
  }

  T* p_;
};

template <class T, class U>
bool operator==(const RefPtr<T>& a, const RefPtr<U>& b) {
  return a.get() == b.get();
}
template <class T, class U>
bool operator!=(const RefPtr<T>& a, const RefPtr<U>& b) {
  return a.get() != b.get();
}
template <class T>
bool operator==(const RefPtr<T>& a, std::nullptr_t) {
  return a.get() == nullptr;
}
template <class T>
bool operator!=(const RefPtr<T>& a, std::nullptr_t) {
  return a.get() != nullptr;
}
template <class T>
bool operator==(std::nullptr_t, const RefPtr<T>& a) {
  return a.get() == nullptr;
}
template <class T>
bool operator!=(std::nullptr_t, const RefPtr<T>& a) {
  return a.get() != nullptr;
}

}  // namespace qov

#endif  // QOV_REFPTR_H
