#include "messages/RefusalLog.h"

#include "util/Log.h"

namespace nacl {

void logRefusedRequest(const char* path, int line, const char* function, const std::string& name,
                       const std::string& reason) noexcept {
  try {
    const std::string text = "request \"" + name + "\" refused: " + reason;
    util::writeLogLine(util::kTagApplication, util::kLevelError, path, line, function,
                       text.c_str());
  } catch (...) {
    util::writeLogLine(util::kTagApplication, util::kLevelError, path, line, function,
                       "request refused");
  }
}

void logDroppedMessage(const char* path, int line, const char* function,
                       const char* reason) noexcept {
  try {
    const std::string text = std::string("message dropped: ") + reason;
    util::writeLogLine(util::kTagApplication, util::kLevelError, path, line, function,
                       text.c_str());
  } catch (...) {
    util::writeLogLine(util::kTagApplication, util::kLevelError, path, line, function,
                       "message dropped");
  }
}

}  // namespace nacl
