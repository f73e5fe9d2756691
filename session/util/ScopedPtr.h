// Sole owner of one heap object (or of none).
//
// Destroying the pointer, or giving it another object, deletes the object it
// owned through that object's virtual destructor. Member access while empty
// is misuse and throws util::Assertion ("operator->").
#ifndef UTIL_SCOPEDPTR_H
#define UTIL_SCOPEDPTR_H

#include "util/Assertion.h"
#include "util/Uncopyable.h"

namespace util {

template <typename T>
class ScopedPtr : public Uncopyable {
 public:
  explicit ScopedPtr(T* object = nullptr) : mObject(object) {}
  ~ScopedPtr() override { delete mObject; }

  // Takes `object` and deletes the previous one (unless it is the same).
  void reset(T* object = nullptr) {
    if (object == mObject) return;
    T* old = mObject;
    mObject = object;
    delete old;
  }

  // Gives up ownership without deleting; the pointer becomes empty.
  T* release() {
    T* object = mObject;
    mObject = nullptr;
    return object;
  }

  T* get() const { return mObject; }
  bool isEmpty() const { return mObject == nullptr; }

  T* operator->() const {
    if (mObject == nullptr) throw Assertion(__FILE__, __LINE__, __func__);
    return mObject;
  }
  T& operator*() const { return *operator->(); }

 private:
  T* mObject;
};

}  // namespace util

#endif  // UTIL_SCOPEDPTR_H
