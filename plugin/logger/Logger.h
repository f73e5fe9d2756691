// nacl::Logger: carries session log lines to the page without flooding it.
// Lines wait in a ring of the latest `capacity` (the oldest dropped when
// full) and leave as "onLog" callbacks [category, level, text], one per
// flush, oldest first. A flush runs on the main thread `delay` ms after it
// is posted, and posts the next one before it sends while lines remain.
//
// A flush is posted whenever lines wait and none is on its way, so a flush
// that fails (the browser core missing: result -2) leaves the logger able to
// post again with the next line instead of silencing it for good.
//
// One per plug-in instance, shared by its sessions. Main thread only. The
// message sender is not owned and outlives the logger. Destroying the logger
// drops a posted flush and the lines still waiting.
#ifndef LOGGER_LOGGER_H
#define LOGGER_LOGGER_H

#include <cstdint>

#include "app/ILogger.h"
#include "bearers/nacl/MainThreadDispatcher.h"
#include "logger/CircularBuffer.h"
#include "messages/JsonPoster.h"
#include "pp/CompletionCallbackFactory.h"
#include "util/Uncopyable.h"

namespace nacl {

class MessageSender;

class Logger : public ILogger, public util::Uncopyable {
 public:
  // What the application context gives: ten lines, 100 ms apart.
  static constexpr unsigned int kCapacity = 10;
  static constexpr int kDelayMs = 100;

  Logger(MessageSender* sender, unsigned int capacity, int delayMs);
  ~Logger() override;

  void log(const Message& message) override;

  // For tests: whether a flush is on its way.
  bool isFlushPosted() const { return mFlushPosted; }

 private:
  void scheduleFlush();
  void onFlush(std::int32_t result);
  void send(const Message& message);

  util::CircularBuffer<Message> mRing;
  const int mDelayMs;
  bool mFlushPosted = false;
  MainThreadDispatcher mDispatcher;
  CallbackSender mCallbackSender;
  // Last: detached first, so a flush already posted finds no logger.
  pp::CompletionCallbackFactory<Logger, pp::ThreadSafeThreadTraits> mCallbackFactory;
};

}  // namespace nacl

#endif  // LOGGER_LOGGER_H
