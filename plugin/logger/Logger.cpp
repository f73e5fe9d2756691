/*
 * Buffers log messages in a ring and sends them to the page as "onLog" callbacks, one per flush.
 * log pushes a message and posts a flush when none is posted. Each flush pops one message and
 * posts the next while more remain, so at most one flush is ever posted.
 */
#include "logger/Logger.h"

#include "messages/CallbackMessage.h"
#include "messages/EntryGuard.h"
#include "pp/Types.h"

namespace nacl {

Logger::Logger(MessageSender* sender, unsigned int capacity, int delayMs)
    : mRing(capacity), mDelayMs(delayMs), mCallbackSender(sender), mCallbackFactory(this) {}

Logger::~Logger() = default;

void Logger::log(const Message& message) {
  mRing.push(message);
  if (!mFlushPosted) scheduleFlush();
}

void Logger::scheduleFlush() {
  mFlushPosted = true;
  // Runs onFlush here and now with -2 when there is no browser core.
  mDispatcher.dispatch(mCallbackFactory.NewCallback(&Logger::onFlush), mDelayMs);
}

void Logger::onFlush(std::int32_t result) {
  mFlushPosted = false;
  // Messages stay in the ring until a later log posts a new flush.
  if (result != PP_OK) return;  // the next line posts again
  NACL_GUARD_ENTRY([&] {
    Message message;
    if (!mRing.pop(message)) return;
    if (!mRing.isEmpty()) scheduleFlush();
    send(message);
  });
}

void Logger::send(const Message& message) {
  CallbackMessage callback;
  callback.setName("onLog");
  callback.addArgument(Json::Value(message.category));
  callback.addArgument(Json::Value(message.level));
  callback.addArgument(Json::Value(message.text));
  // A callback that fails isValid is dropped without a line.
  if (callback.isValid()) mCallbackSender.send(callback.toJson());
}

}  // namespace nacl
