// Where an exception was thrown (source path, line, bare function name) and
// the text built from it. Shared by util::Exception and util::Assertion,
// which are siblings and cannot share a base.
#ifndef UTIL_THROWSITE_H
#define UTIL_THROWSITE_H

#include <string>

namespace util {

class ThrowSite {
 public:
  ThrowSite(const char* path, int line, const char* function);

  const std::string& getPath() const { return mPath; }
  int getLine() const { return mLine; }
  const std::string& getFunction() const { return mFunction; }

  // buildExceptionText(typeName, path, line, function), built on the first
  // call and kept, so the pointer stays valid as long as this object. The
  // type name is fixed for an object, so later calls return the same text.
  // Never throws: should building fail, the bare type-free text "Exception"
  // is returned.
  const char* text(const std::string& typeName) const noexcept;

 private:
  const std::string mPath;
  const int mLine;
  const std::string mFunction;
  mutable std::string mText;
};

}  // namespace util

#endif  // UTIL_THROWSITE_H
