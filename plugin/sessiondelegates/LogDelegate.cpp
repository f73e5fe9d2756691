/*
 * Copies each session log line's category, level and text into one ILogger::Message and hands it
 * to the logger; the handle and manager go unread, so lines of all sessions reach the same logger.
 */
#include "sessiondelegates/LogDelegate.h"

#include "app/ILogger.h"
#include "messages/EntryGuard.h"

namespace nacl {

std::shared_ptr<LogDelegate> LogDelegate::create(ILogger* logger) {
  return std::shared_ptr<LogDelegate>(new LogDelegate(logger));
}

void LogDelegate::onDelegateAdded(const viewer::WeakSessionManager&, int) {}

void LogDelegate::onLog(const viewer::WeakSessionManager&, int, const std::string& category,
                        unsigned int level, const std::string& text) {
  NACL_GUARD_ENTRY([&] {
    // With no logger the line is dropped.
    if (mLogger == nullptr) return;
    ILogger::Message message;
    message.category = category;
    message.level = level;
    message.text = text;
    mLogger->log(message);
  });
}

}  // namespace nacl
