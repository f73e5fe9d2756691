// Base of the engine's common classes that must not be copied: derive from
// it (privately or publicly) and copy construction and assignment are gone.
#ifndef QOV_UNCOPYABLE_H
#define QOV_UNCOPYABLE_H

namespace qov {

class Uncopyable {
 public:
  Uncopyable(const Uncopyable&) = delete;
  Uncopyable& operator=(const Uncopyable&) = delete;

 protected:
  Uncopyable() {}
  virtual ~Uncopyable() {}
};

}  // namespace qov

#endif  // QOV_UNCOPYABLE_H
