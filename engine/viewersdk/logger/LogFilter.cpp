/*
 * Parses "Log" text into an ordered list of category and level entries, and answers which entry,
 * if any, admits a line.
 */
#include "viewersdk/logger/LogFilter.h"

#include <cstring>
#include <memory>
#include <utility>

#include "plat/StringUtils.h"
#include "plat/Tokenise.h"

namespace qovviewersdk {

namespace {
constexpr int kHighestLevel = 100;
}  // namespace

bool LogFilter::parse(const char* text, LogFilter* out) {
  if (!text) return false;
  // The filter is built aside and moved into *out only on success, so a refused text leaves *out
  // untouched.
  LogFilter parsed;
  if (*text != '\0') {
    std::unique_ptr<char[]> copy(plat::duplicateString(text));
    char* cursor = copy.get();
    bool haveEvery = false;
    int everyLevel = 0;
    while (cursor) {
      char* item = plat::nextToken(&cursor, ',');
      char* colon = strchr(item, ':');
      if (!colon || colon == item) return false;
      *colon = '\0';
      int level;
      if (!plat::parseInt(&level, colon + 1) || level < 0 || level > kHighestLevel) return false;
      if (strcmp(item, "*") == 0) {
        haveEvery = true;
        everyLevel = level;
      } else {
        parsed.entries_.push_back(Entry{item, false, level});
      }
    }
    // Only the last "*" item survives, and it goes after the named ones. For "*:10,Net:50", a Net
    // line at level 30 passes through the Net entry, while every other category stops at level 10.
    if (haveEvery) parsed.entries_.push_back(Entry{std::string(), true, everyLevel});
    for (const Entry& e : parsed.entries_)
      if (e.level > parsed.maxLevel_) parsed.maxLevel_ = e.level;
  }
  if (out) *out = std::move(parsed);
  return true;
}

const LogFilter::Entry* LogFilter::admit(int level, const char* category) const {
  for (const Entry& e : entries_) {
    if (level > e.level) continue;
    if (e.everyCategory || plat::equalsIgnoringAsciiCase(e.category.c_str(), category)) return &e;
  }
  return nullptr;
}

}  // namespace qovviewersdk
