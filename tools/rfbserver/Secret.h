// A password or other secret held by the test server: never printed, and
// overwritten with zeros before its memory goes back. A movable value.
#ifndef RFBSERVER_SECRET_H
#define RFBSERVER_SECRET_H

#include <openssl/crypto.h>

#include <string>
#include <utility>

namespace rfbserver {

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}
  Secret(const Secret& o) : value_(o.value_) {}
  Secret& operator=(const Secret& o) {
    if (this != &o) {
      wipe();
      value_ = o.value_;
    }
    return *this;
  }
  ~Secret() { wipe(); }

  const std::string& reveal() const { return value_; }
  bool empty() const { return value_.empty(); }

 private:
  void wipe() {
    // The whole capacity: a shorter assignment may have left old bytes behind.
    if (value_.capacity() > 0) OPENSSL_cleanse(&value_[0], value_.capacity());
    value_.clear();
  }
  std::string value_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_SECRET_H
