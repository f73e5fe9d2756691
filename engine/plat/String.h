// One owned, NUL-terminated character array (new[]), the value of a string
// parameter. Not copyable; not synchronised.
#ifndef PLAT_STRING_H
#define PLAT_STRING_H

namespace plat {

class String {
 public:
  String() : text_(nullptr) {}
  ~String() { delete[] text_; }
  String(const String&) = delete;
  String& operator=(const String&) = delete;

  // The text, or null before the first set.
  const char* get() const { return text_; }
  // Frees the current text and adopts `text` (a new[] array or null).
  void replace(char* text) {
    char* old = text_;
    text_ = text;
    delete[] old;
  }

 private:
  char* text_;
};

}  // namespace plat

#endif  // PLAT_STRING_H
