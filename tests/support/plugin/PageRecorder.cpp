#include "support/plugin/PageRecorder.h"

#include <regex>
#include <sstream>

namespace support {

std::string PageRecorder::all() const {
  std::string text;
  for (const std::string& message : posted) text += message;
  return text;
}

std::vector<std::string> errorReasons(const std::string& log) {
  static const std::regex line("Tolvane: Error: [A-Za-z]+\\.cpp: [0-9]+: [A-Za-z_~]+: (.*)");
  std::vector<std::string> reasons;
  std::istringstream lines(log);
  std::string text;
  while (std::getline(lines, text)) {
    std::smatch match;
    reasons.push_back(std::regex_match(text, match, line) ? match[1].str() : "unexpected: " + text);
  }
  return reasons;
}

}  // namespace support
