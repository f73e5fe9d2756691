// The one log line of a page message that is dropped or refused: the
// application's tag, level "Error", the site, then
//   request "<name>" refused: <reason>
// or, before a request name is known,
//   message dropped: <reason>
// The reason is fixed text: no value the page sent is ever written, and a
// name is written only when a handler is registered under it.
#ifndef NACL_MESSAGES_REFUSALLOG_H
#define NACL_MESSAGES_REFUSALLOG_H

#include <string>

namespace nacl {

// Where the lines go: by default the diagnostic lines on stderr
// (util::writeLogLine). Replaceable for programs that run millions of
// messages (fuzzing); returns the previous sink. Not thread-safe: set it
// before messages flow.
using RefusalSink = void (*)(const char* path, int line, const char* function, const char* text);
RefusalSink setRefusalSink(RefusalSink sink);

void logRefusedRequest(const char* path, int line, const char* function, const std::string& name,
                       const std::string& reason) noexcept;
void logDroppedMessage(const char* path, int line, const char* function,
                       const char* reason) noexcept;

}  // namespace nacl

#define NACL_LOG_REFUSED(name, reason) \
  ::nacl::logRefusedRequest(__FILE__, __LINE__, __func__, (name), (reason))
#define NACL_LOG_DROPPED(reason) ::nacl::logDroppedMessage(__FILE__, __LINE__, __func__, (reason))

#endif  // NACL_MESSAGES_REFUSALLOG_H
