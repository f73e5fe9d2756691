// The bridge's per-launch secret: 32 random bytes from OpenSSL, kept as 64
// lower-case hexadecimal characters. Whoever shows it may drive the module,
// so it is never logged; a candidate is compared in constant time.
//
// A value; any thread.
#ifndef WEB_TOKEN_H
#define WEB_TOKEN_H

#include <string>
#include <string_view>

namespace web {

class Token {
 public:
  static constexpr std::size_t kBytes = 32;

  // A fresh random token. Throws std::runtime_error when the random source
  // fails (a bridge without a secret must not start).
  static Token generate();
  // A token with a known text, for tests.
  static Token fromHex(std::string hex) { return Token(std::move(hex)); }

  const std::string& hex() const { return hex_; }
  // Whether `candidate` is this token; the time taken does not depend on
  // where the two differ.
  bool matches(std::string_view candidate) const;

 private:
  explicit Token(std::string hex) : hex_(std::move(hex)) {}

  std::string hex_;
};

}  // namespace web

#endif  // WEB_TOKEN_H
