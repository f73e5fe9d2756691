// Base of every session-library class that is not a value: threads, runners,
// locks, queues, executors, timers, reference counts and owning pointers.
// Deriving from it removes copying and assignment; the virtual destructor
// lets owners delete through the base.
#ifndef UTIL_UNCOPYABLE_H
#define UTIL_UNCOPYABLE_H

namespace util {

class Uncopyable {
 public:
  virtual ~Uncopyable() = default;

  Uncopyable(const Uncopyable&) = delete;
  Uncopyable& operator=(const Uncopyable&) = delete;

 protected:
  Uncopyable() = default;
};

}  // namespace util

#endif  // UTIL_UNCOPYABLE_H
