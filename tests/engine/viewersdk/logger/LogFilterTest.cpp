// The "Log" value syntax: what parses into which entries, what is refused.
#include "viewersdk/logger/LogFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qovviewersdk::LogFilter;

// Entries written back as "category:level" joined by ',' ("*" for every
// category), so that a table can state them.
std::string describe(const LogFilter& f) {
  std::string out;
  for (const LogFilter::Entry& e : f.entries()) {
    if (!out.empty()) out += ',';
    out += (e.everyCategory ? std::string("*") : e.category) + ':' + std::to_string(e.level);
  }
  return out;
}

TEST(LogFilterParse, AcceptedValuesAndTheirEntries) {
  struct Case {
    const char* text;
    const char* entries;
    int maxLevel;
  };
  const Case cases[] = {
      {"", "", -1},
      {"*:100", "*:100", 100},
      {"*:0", "*:0", 0},
      {"sdkconnection:30,*:0", "sdkconnection:30,*:0", 30},
      // The "*" item goes after every named one; the last "*" counts.
      {"*:30,SDKConnection:100", "SDKConnection:100,*:30", 100},
      {"*:30,*:100", "*:100", 100},
      {"*:100,Bearer:0,*:10", "Bearer:0,*:10", 10},
      // Named items stay alternatives in text order, duplicates included.
      {"Bearer:0,Bearer:100", "Bearer:0,Bearer:100", 100},
      // Whole decimal numbers: leading white space and a sign; "010" is ten.
      {"Bearer: 30", "Bearer:30", 30},
      {"Bearer:+30", "Bearer:30", 30},
      {"Bearer:-0", "Bearer:0", 0},
      {"Bearer:010", "Bearer:10", 10},
      {"A b:5", "A b:5", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LogFilter f;
    ASSERT_TRUE(LogFilter::parse(c.text, &f));
    EXPECT_EQ(describe(f), c.entries);
    EXPECT_EQ(f.maxLevel(), c.maxLevel);
    EXPECT_TRUE(LogFilter::parse(c.text, nullptr));
  }
}

TEST(LogFilterParse, RefusedValuesLeaveTheFilterAsItWas) {
  const char* const refused[] = {
      "Bearer",     "Bearer:",           ":30", "Bearer:101",  "Bearer:-1",  "Bearer:3x",
      "Bearer:30,", ",Bearer:30",        ",",   "Bearer:0x1e", "Bearer:30 ", "a:b:5",
      "*:30,Bad",   "Bearer:2147483648",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    LogFilter f;
    ASSERT_TRUE(LogFilter::parse("*:30", &f));
    EXPECT_FALSE(LogFilter::parse(text, &f));
    EXPECT_FALSE(LogFilter::parse(text, nullptr));
    EXPECT_EQ(describe(f), "*:30");
  }
  LogFilter f;
  EXPECT_FALSE(LogFilter::parse(nullptr, &f));
}

}  // namespace
