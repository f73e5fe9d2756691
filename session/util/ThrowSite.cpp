/*
 * Stores a throw site as strings and builds its exception text once, when first asked.
 */
#include "util/ThrowSite.h"

#include "util/Log.h"

namespace util {

namespace {
std::string orEmpty(const char* text) {
  // A std::string cannot be built from a null pointer, so a null becomes empty.
  return text == nullptr ? std::string() : std::string(text);
}
}  // namespace

ThrowSite::ThrowSite(const char* path, int line, const char* function)
    : mPath(orEmpty(path)), mLine(line), mFunction(orEmpty(function)) {}

const char* ThrowSite::text(const std::string& typeName) const noexcept {
  if (mText.empty()) {
    try {
      mText = buildExceptionText(typeName, mPath, mLine, mFunction);
    } catch (...) {
      return "Exception";
    }
  }
  return mText.c_str();
}

}  // namespace util
