// The argument walk the programs' option parsers share: which arguments are
// options with values, where a value comes from, and the usage errors.
#include "toolbase/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using toolbase::Arguments;
using toolbase::UsageError;

// Walks `argv` (after a program name) as a parser does: options in `valued`
// take a value, the others none. One line an argument, "name=value" or
// "name"; the usage error's text last when one is thrown.
std::vector<std::string> walk(std::vector<const char*> argv,
                              const std::vector<std::string>& valued) {
  argv.insert(argv.begin(), "prog");
  std::vector<std::string> lines;
  Arguments args(static_cast<int>(argv.size()), argv.data());
  try {
    while (args.next()) {
      const std::string& name = args.name();
      bool takesValue = false;
      for (const std::string& v : valued) takesValue = takesValue || v == name;
      if (takesValue) {
        lines.push_back(name + "=" + args.value());
      } else {
        args.noValue();
        lines.push_back(name);
      }
    }
  } catch (const UsageError& e) {
    lines.push_back(std::string("error: ") + e.what());
  }
  return lines;
}

TEST(Arguments, GivesEachArgumentWithItsValue) {
  struct Case {
    const char* what;
    std::vector<const char*> argv;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> valued = {"--out", "-o"};
  const Case cases[] = {
      {"nothing", {}, {}},
      {"flags and a plain argument", {"-v", "--quiet", "host:1"}, {"-v", "--quiet", "host:1"}},
      {"value from the next argument", {"--out", "a.png", "x"}, {"--out=a.png", "x"}},
      {"value inline", {"--out=a.png", "x"}, {"--out=a.png", "x"}},
      {"an empty inline value", {"--out="}, {"--out="}},
      {"only the first '=' splits", {"--out=a=b"}, {"--out=a=b"}},
      {"the next argument even when it looks like an option", {"--out", "--quiet"},
       {"--out=--quiet"}},
      {"a short option is never split", {"-o=x", "y"}, {"-o=x", "y"}},
      {"a short option's value follows it", {"-o", "x"}, {"-o=x"}},
      {"no value left", {"x", "--out"}, {"x", "error: --out needs a value"}},
      {"a flag given a value", {"--quiet=1"}, {"error: --quiet takes no value"}},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(c.argv, valued), c.lines) << c.what;
}

}  // namespace
