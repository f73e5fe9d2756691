// A LogCallbackInvoker that records the lines it is given. Not locked: the
// logger's process-wide mutex serialises the calls, and the threaded tests
// rely on that. `onLine` runs after a line is recorded (in the callback).
#ifndef TESTS_ENGINE_VIEWERSDK_LOGGER_RECORDINGINVOKER_H
#define TESTS_ENGINE_VIEWERSDK_LOGGER_RECORDINGINVOKER_H

#include <functional>
#include <string>
#include <vector>

#include "viewersdk/logger/LogCallbackInvoker.h"

namespace test {

struct Line {
  std::string category;
  int level;
  std::string text;

  bool operator==(const Line& o) const {
    return category == o.category && level == o.level && text == o.text;
  }
};

class RecordingInvoker : public qovviewersdk::LogCallbackInvoker {
 public:
  void invokeLogCallback(const char* category, int level, const char* text) override {
    lines.push_back(Line{category, level, text});
    if (onLine) onLine();
  }

  std::vector<Line> lines;
  std::function<void()> onLine;
};

}  // namespace test

#endif  // TESTS_ENGINE_VIEWERSDK_LOGGER_RECORDINGINVOKER_H
