// Page-message values: a page message may carry a secret (credentials, a
// client key), so a string value's text is wiped when its last copy goes,
// however the value was made.
#include "pp/Var.h"

#include <gtest/gtest.h>
#include <string.h>

#include <cstdio>
#include <string>

#include "support/heap/HeapUsage.h"

namespace {

TEST(Var, AStringsTextIsWipedWhenItsLastCopyGoes) {
  if (!support::heapIsMeasured()) GTEST_SKIP() << support::kHeapNotMeasured;
  // On this stack only, which the search leaves out; past the first bytes
  // of the text, which the allocator overwrites with its own links.
  const char secret[] = "Pk4d-page-message-secret-9Wnt";
  char message[128];
  snprintf(message, sizeof message, "{\"request\":\"setCredentials\",\"args\":[\"\",\"%s\"]}",
           secret);
  struct Case {
    const char* name;
    pp::Var (*make)(const char* text);
  } cases[] = {
      {"from characters", [](const char* text) { return pp::Var(text); }},
      {"from a string moved", [](const char* text) { return pp::Var(std::string(text)); }},
      {"from a string copied",
       [](const char* text) {
         std::string given(text);
         pp::Var var(given);
         explicit_bzero(&given[0], given.size());  // the caller's own copy
         return var;
       }},
  };
  for (const Case& c : cases) {
    {
      const pp::Var var = c.make(message);
      const pp::Var copy = var;
      ASSERT_STREQ(copy.string_value().c_str(), message) << c.name;
    }
    EXPECT_FALSE(support::memoryHolds(secret, strlen(secret))) << c.name;
  }
}

}  // namespace
