/*
 * Walks argv one option at a time. next moves to the following argument and splits a --name=value
 * form into a name and an inline value, value returns that inline value or the next argument, and
 * noValue rejects an inline value on a flag. The value parsers check the whole text and report
 * every bad input as a UsageError that names the option.
 */
#include "toolbase/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace toolbase {

bool Arguments::next() {
  if (at_ + 1 >= argc_) return false;
  name_ = argv_[++at_];
  hasInline_ = false;
  inline_.clear();
  const size_t eq = name_.find('=');
  // Only names starting with -- are split, at their first =, so -x=1 stays a single name.
  if (name_.compare(0, 2, "--") == 0 && eq != std::string::npos) {
    inline_ = name_.substr(eq + 1);
    name_.erase(eq);
    hasInline_ = true;
  }
  return true;
}

std::string Arguments::value() {
  if (hasInline_) {
    // The inline value is handed out once; a second call reads the next argument.
    hasInline_ = false;
    return inline_;
  }
  if (at_ + 1 >= argc_) throw UsageError(name_ + " needs a value");
  return argv_[++at_];
}

void Arguments::noValue() const {
  if (hasInline_) throw UsageError(name_ + " takes no value");
}

int integerValue(const std::string& option, const std::string& text, int low, int high) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Rejects empty text, trailing characters, overflow reported through errno, and values outside
  // [low, high]; strtol still accepts leading spaces and a sign.
  if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high)
    throw UsageError(option + " needs a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + text + "\"");
  return static_cast<int>(v);
}

double secondsValue(const std::string& option, const std::string& text, double low) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Also rejects infinities and NaN, and the upper bound is always 86400 seconds.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < low || v > 86400)
    throw UsageError(option + " needs a number of seconds, not \"" + text + "\"");
  return v;
}

void sizeValue(const std::string& option, const std::string& text, int* w, int* h) {
  // Splits at the first x, so 640x480x2 fails on its height.
  const size_t x = text.find('x');
  if (x == std::string::npos)
    throw UsageError(option + " needs WIDTHxHEIGHT, not \"" + text + "\"");
  *w = integerValue(option + "'s width", text.substr(0, x), 1, 16384);
  *h = integerValue(option + "'s height", text.substr(x + 1), 1, 16384);
}

void parseServerAddress(const std::string& text, std::string* host, int* port) {
  std::string h = text;
  std::string p;
  // In the bracketed form the host is inside the brackets, optionally followed by :port, as in
  // [::1]:5900.
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) throw UsageError("bad server address \"" + text + "\"");
    h = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') throw UsageError("bad server address \"" + text + "\"");
      p = text.substr(close + 2);
    }
  } else {
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
      // A second colon means an IPv6 address written without brackets.
      if (text.find(':', colon + 1) != std::string::npos)
        throw UsageError("write an IPv6 address in brackets: \"[" + text + "]\"");
      h = text.substr(0, colon);
      p = text.substr(colon + 1);
    }
  }
  if (h.empty()) throw UsageError("bad server address \"" + text + "\": no host");
  *host = h;
  // port is left unchanged when no port is given; a trailing colon with nothing after it fails as
  // an empty number.
  if (!p.empty() || text.back() == ':') *port = integerValue("the server's port", p, 1, 65535);
}

}  // namespace toolbase
