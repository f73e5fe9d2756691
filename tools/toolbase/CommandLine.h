// Pieces of command-line parsing the programs share: the usage error, whole
// numbers and seconds within bounds, and server addresses. Plain functions;
// safe from any thread.
#ifndef TOOLBASE_COMMANDLINE_H
#define TOOLBASE_COMMANDLINE_H

#include <stdexcept>
#include <string>

namespace toolbase {

// A bad command line; what() is one line saying what is wrong.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};

// `text` as a whole number from `low` to `high`; UsageError naming `option`
// otherwise.
int integerValue(const std::string& option, const std::string& text, int low, int high);

// `text` as a number of seconds from `low` to a day; UsageError otherwise.
double secondsValue(const std::string& option, const std::string& text, double low);

// "WIDTHxHEIGHT", each side from 1 to 16384, into w and h; throws
// UsageError naming `option` for anything else.
void sizeValue(const std::string& option, const std::string& text, int* w, int* h);

// "host", "host:port" or "[v6-address]:port" into host and port (the port
// untouched when none is given); throws UsageError for anything else.
void parseServerAddress(const std::string& text, std::string* host, int* port);

}  // namespace toolbase

#endif  // TOOLBASE_COMMANDLINE_H
