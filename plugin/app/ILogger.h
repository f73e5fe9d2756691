// Where session log lines go on their way to the page: the application's
// logger buffers them and sends them as "onLog" callbacks. Called on the
// browser's main thread.
#ifndef NACL_APP_ILOGGER_H
#define NACL_APP_ILOGGER_H

#include <string>

namespace nacl {

class ILogger {
 public:
  struct Message {
    std::string category;
    unsigned int level = 0;
    std::string text;
  };

  virtual ~ILogger() = default;

  // Takes a copy of `message`.
  virtual void log(const Message& message) = 0;
};

}  // namespace nacl

#endif  // NACL_APP_ILOGGER_H
