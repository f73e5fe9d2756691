#include "support/plugin/PageRecorder.h"

#include <sstream>

namespace support {

std::string PageRecorder::all() const {
  std::string text;
  for (const std::string& message : posted) text += message;
  return text;
}

namespace {

// The reason of one line, or "" when the line has another form.
std::string reasonOf(const std::string& line) {
  const std::string prefix = "Tolvane: Error: ";
  if (line.compare(0, prefix.size(), prefix) != 0) return "";
  size_t at = prefix.size();
  // File, line and function, each followed by ": ".
  for (int field = 0; field < 3; ++field) {
    const size_t end = line.find(": ", at);
    if (end == std::string::npos || end == at) return "";
    at = end + 2;
  }
  return line.substr(at);
}

}  // namespace

std::vector<std::string> errorReasons(const std::string& log) {
  std::vector<std::string> reasons;
  std::istringstream lines(log);
  std::string text;
  while (std::getline(lines, text)) {
    const std::string reason = reasonOf(text);
    reasons.push_back(!reason.empty() ? reason : "unexpected: " + text);
  }
  return reasons;
}

}  // namespace support
