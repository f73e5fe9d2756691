// nacl::LogDelegate: hands each session log line to the application's
// logger, which buffers the lines of every session in one ring and sends
// them to the page as "onLog".
//
// Made by create; the session holds it weakly and posts its calls to the
// main thread, where everything here runs. The logger is not owned and
// outlives it.
#ifndef SESSIONDELEGATES_LOGDELEGATE_H
#define SESSIONDELEGATES_LOGDELEGATE_H

#include <memory>
#include <string>

#include "session/SessionLogDelegate.h"
#include "util/Uncopyable.h"

namespace nacl {

class ILogger;

class LogDelegate : public viewer::SessionLogDelegate, public util::Uncopyable {
 public:
  static std::shared_ptr<LogDelegate> create(ILogger* logger);

  std::string getTypeName() const override { return "nacl::LogDelegate"; }
  void onDelegateAdded(const viewer::WeakSessionManager& manager, int handle) override;
  CallbackThread getCallbackThread() override { return MainThread; }
  void onLog(const viewer::WeakSessionManager& manager, int handle, const std::string& category,
             unsigned int level, const std::string& text) override;

 private:
  explicit LogDelegate(ILogger* logger) : mLogger(logger) {}

  ILogger* const mLogger;
};

}  // namespace nacl

#endif  // SESSIONDELEGATES_LOGDELEGATE_H
