// An object that can name its concrete class at run time. Tasks answer with
// their task name, exceptions with their type name ("TimeoutException").
#ifndef UTIL_TYPED_H
#define UTIL_TYPED_H

#include <string>

namespace util {

class Typed {
 public:
  virtual ~Typed() = default;

  // The name of the most-derived class, as a new string.
  virtual std::string getTypeName() const = 0;
};

}  // namespace util

#endif  // UTIL_TYPED_H
