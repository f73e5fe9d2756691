// qovviewersdk::LogFilter: which log lines pass, as a "Log" value describes
// it -- comma-separated items "category:level", the level a whole decimal
// number from 0 to 100 (the highest that passes), "*" standing for every
// category. The one parser of that syntax: the "Log" parameter validates
// with it and the logger builds its filter with it, so a value the
// parameter accepts always becomes the filter.
//
// A plain value; not synchronised.
#ifndef QOVVIEWERSDK_LOGFILTER_H
#define QOVVIEWERSDK_LOGFILTER_H

#include <string>
#include <vector>

namespace qovviewersdk {

class LogFilter {
 public:
  struct Entry {
    std::string category;  // empty for the "*" entry
    bool everyCategory;
    int level;
  };

  // The empty filter: nothing passes.
  LogFilter() = default;

  // Parses a "Log" value into *out (null: only validates). The empty text
  // gives the empty filter. False, leaving *out untouched, for a null text
  // or when any item has no ':', an empty category, or a level that is not
  // a whole decimal number from 0 to 100 (leading white space and a sign
  // allowed, nothing after the digits). Named items keep their order; the
  // last "*" item counts and goes after them.
  static bool parse(const char* text, LogFilter* out);

  // The first entry that admits a line: its level is at least `level` and
  // it is the "*" entry or names `category` ignoring ASCII case. Null when
  // none does.
  const Entry* admit(int level, const char* category) const;

  // The highest level any entry admits; -1 for the empty filter.
  int maxLevel() const { return maxLevel_; }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  int maxLevel_ = -1;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_LOGFILTER_H
