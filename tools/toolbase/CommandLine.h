// Pieces of command-line parsing the programs share: the usage error, the
// walk over the arguments with their option values, whole numbers and
// seconds within bounds, and server addresses. Plain functions and values;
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

// Walks argv[1..argc-1] one argument at a time. A "--name=value" argument
// is the option "--name" with its value given inline; any other option
// takes its value, when it asks for one, from the argument after it.
class Arguments {
 public:
  Arguments(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  // Moves to the next argument; false once none is left.
  bool next();
  // The argument, without the inline value.
  const std::string& name() const { return name_; }
  // The option's value: the inline one, else the next argument (consumed);
  // UsageError "NAME needs a value" when there is none.
  std::string value();
  // For an option that takes no value: UsageError "NAME takes no value"
  // when one was given inline.
  void noValue() const;

 private:
  int argc_;
  const char* const* argv_;
  int at_ = 0;
  std::string name_;
  std::string inline_;
  bool hasInline_ = false;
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
