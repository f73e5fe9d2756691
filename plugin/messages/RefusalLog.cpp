/*
 * Formats the lines for refused requests and dropped messages and passes them to a replaceable
 * sink, which defaults to the stderr log writer.
 */
#include "messages/RefusalLog.h"

#include "util/Log.h"

namespace nacl {

namespace {

void writeToStderr(const char* path, int line, const char* function, const char* text) {
  util::writeLogLine(util::kTagApplication, util::kLevelError, path, line, function, text);
}

RefusalSink gSink = writeToStderr;

}  // namespace

RefusalSink setRefusalSink(RefusalSink sink) {
  const RefusalSink previous = gSink;
  // A null argument restores the default, so gSink is never null when a line is written.
  gSink = sink != nullptr ? sink : writeToStderr;
  return previous;
}

void logRefusedRequest(const char* path, int line, const char* function, const std::string& name,
                       const std::string& reason) noexcept {
  try {
    const std::string text = "request \"" + name + "\" refused: " + reason;
    gSink(path, line, function, text.c_str());
  } catch (...) {
    gSink(path, line, function, "request refused");
  }
}

void logDroppedMessage(const char* path, int line, const char* function,
                       const char* reason) noexcept {
  try {
    const std::string text = std::string("message dropped: ") + reason;
    gSink(path, line, function, text.c_str());
  } catch (...) {
    gSink(path, line, function, "message dropped");
  }
}

}  // namespace nacl
