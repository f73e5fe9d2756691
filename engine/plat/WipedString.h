// A character buffer for secrets (passphrases): its text is overwritten with
// zeros, up to its NUL, before the memory is freed. Owns its text; not
// copyable. One thread at a time.
#ifndef PLAT_WIPEDSTRING_H
#define PLAT_WIPEDSTRING_H

namespace plat {

class WipedString {
 public:
  // `size` zero bytes; null text for size <= 0.
  explicit WipedString(int size = 0);
  ~WipedString() { replace(nullptr); }

  WipedString(const WipedString&) = delete;
  WipedString& operator=(const WipedString&) = delete;

  // Wipes and frees the current text, then adopts `newText` (allocated
  // with new[], may be null). Adopting the current text again does nothing.
  void replace(char* newText);

  char* text() { return text_; }
  const char* text() const { return text_; }

 private:
  char* text_;  // owned, or null
};

}  // namespace plat

#endif  // PLAT_WIPEDSTRING_H
