// Hand-written byte fixtures for the test-server tests, kept apart from the
// server's own buffer code so a fixture never borrows the code it checks.
#ifndef TESTS_TOOLS_RFBSERVER_TESTBYTES_H
#define TESTS_TOOLS_RFBSERVER_TESTBYTES_H

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace rfbtest {

using Bytes = std::vector<uint8_t>;

// Concatenates pieces: integers are single bytes, strings their characters.
struct B {
  Bytes v;
  B& operator()(std::initializer_list<int> bytes) {
    for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
    return *this;
  }
  B& operator()(const std::string& text) {
    v.insert(v.end(), text.begin(), text.end());
    return *this;
  }
  B& operator()(const Bytes& bytes) {
    v.insert(v.end(), bytes.begin(), bytes.end());
    return *this;
  }
  operator Bytes() const { return v; }
};

inline Bytes hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string dump(const Bytes& bytes) {
  std::string s;
  char b[4];
  for (uint8_t c : bytes) {
    std::snprintf(b, sizeof b, "%02x ", c);
    s += b;
  }
  return s;
}

}  // namespace rfbtest

#endif  // TESTS_TOOLS_RFBSERVER_TESTBYTES_H
