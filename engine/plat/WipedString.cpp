#include "plat/WipedString.h"

#include <cstring>

namespace plat {

WipedString::WipedString(int size) : text_(nullptr) {
  if (size > 0) {
    text_ = new char[static_cast<size_t>(size)];
    memset(text_, 0, static_cast<size_t>(size));
  }
}

void WipedString::replace(char* newText) {
  if (newText == text_) return;
  if (text_) {
    // explicit_bzero is not removed as a dead store before the delete.
    explicit_bzero(text_, strlen(text_));
    delete[] text_;
  }
  text_ = newText;
}

}  // namespace plat
