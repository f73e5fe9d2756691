/*
 * Parses each page message, finds the handler named by its request member and runs it with the
 * shared response sender. A scope guard wipes the message text and parsed tree on every exit path.
 * Each drop or refusal writes one log line and returns 1. Handler exceptions are caught and
 * logged, so none leave handleMessage.
 */
#include "messages/MessageHandler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>

#include "messages/EntryGuard.h"
#include "messages/JsonAccess.h"
#include "messages/MessageType.h"
#include "messages/RefusalLog.h"
#include "messages/RequestHandler.h"
#include "util/Assertion.h"
#include "util/Exception.h"
#include "util/WipedString.h"

namespace nacl {

namespace {

// Wipes the message text and its tree however handleMessage is left.
class WipeOnExit {
 public:
  WipeOnExit(std::string& text, Json::Value& root) : mText(text), mRoot(root) {}
  ~WipeOnExit() {
    // Runs only after dispatch has returned, so handlers never see wiped strings; it also covers
    // the early return after a failed read.
    wipeStrings(mRoot);
    if (!mText.empty()) util::wipeBytes(&mText[0], mText.size());
  }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& mText;
  Json::Value& mRoot;
};

}  // namespace

MessageHandler::MessageHandler(MessageSender* sender) : mResponseSender(sender) {}

MessageHandler::~MessageHandler() = default;

int MessageHandler::handleMessage(std::string text) {
  Json::Value root;
  WipeOnExit wipeOnExit(text, root);
  const char* reason = nullptr;
  if (!mReader.read(text, &root, &reason)) {
    NACL_LOG_DROPPED(reason);
    return 1;
  }
  return dispatch(root);
}

int MessageHandler::dispatch(const Json::Value& request) {
  // Built once, on first use, from the request table's first entry.
  static const std::string requestKey = requestFieldName(0);
  if (!request.isObject()) {
    NACL_LOG_DROPPED("not an object");
    return 1;
  }
  const Json::Value* name = findMember(request, requestKey);
  const char* nameBegin = nullptr;
  const char* nameEnd = nullptr;
  // A missing, non-string or empty name is dropped; stringChars reads the characters in place, so
  // the name is never copied.
  if (name == nullptr || !stringChars(*name, &nameBegin, &nameEnd) || nameBegin == nameEnd) {
    NACL_LOG_DROPPED("no request name");
    return 1;
  }
  const std::shared_ptr<RequestHandler> handler =
      findHandler(nameBegin, static_cast<size_t>(nameEnd - nameBegin));
  if (!handler) {
    NACL_LOG_DROPPED("no handler for the request");
    return 1;
  }
  try {
    const int result = handler->handle(request, mResponseSender);
    UTIL_CHECK(result == 0 || result == 1);
    return result;
  } catch (const std::exception& e) {
    NACL_LOG_REFUSED(handler->getName(), "threw " + describeException(e));
  } catch (...) {
    NACL_LOG_REFUSED(handler->getName(), "threw an unknown exception");
  }
  return 1;
}

std::shared_ptr<RequestHandler> MessageHandler::findHandler(const char* name, size_t size) const {
  for (const auto& entry : mHandlers) {
    // Comparing length first and then the raw bytes lets a name with an embedded NUL match only an
    // identical registered name.
    if (entry.first.size() == size && std::memcmp(entry.first.data(), name, size) == 0) {
      return entry.second;
    }
  }
  return nullptr;
}

void MessageHandler::addRequestHandler(const std::shared_ptr<RequestHandler>& handler) {
  UTIL_CHECK(handler != nullptr);
  mHandlers.emplace_back(handler->getName(), handler);
  // stable_sort keeps earlier registrations ahead of later ones with the same name, so
  // findHandler, which returns the first match, finds the earliest.
  std::stable_sort(mHandlers.begin(), mHandlers.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

void MessageHandler::removeRequestHandler(const std::string& name) {
  mHandlers.erase(std::remove_if(mHandlers.begin(), mHandlers.end(),
                                 [&name](const auto& entry) { return entry.first == name; }),
                  mHandlers.end());
}

}  // namespace nacl
