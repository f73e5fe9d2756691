/*
 * Gives util::Exception its text, built from the throw site under the dynamic type's name.
 */
#include "util/Exception.h"

namespace util {

Exception::Exception(const char* path, int line, const char* function)
    : mSite(path, line, function) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept {
  return mSite.text(getTypeName());
}

std::string Exception::getTypeName() const {
  return "Exception";
}

}  // namespace util
