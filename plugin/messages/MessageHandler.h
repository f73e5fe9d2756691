// Routes each page message to the request handler registered under its
// "request" name and answers through one ResponseSender.
//
// A message is dropped, with one log line and nothing sent to the page,
// when it is empty, too long, nested too deeply, not valid JSON, not an
// object, has no non-empty string "request", or names no registered
// handler. Whatever a handler throws is caught here and logged; the
// handler's response guard answers a request with a usable "id" with
// "result" null. So nothing a page sends can make handleMessage throw.
//
// Holds the MessageSender without owning it. Called on the browser's main
// thread only.
#ifndef NACL_MESSAGES_MESSAGEHANDLER_H
#define NACL_MESSAGES_MESSAGEHANDLER_H

#include <memory>
#include <string>
#include <vector>

#include "messages/JsonPoster.h"
#include "messages/MessageReader.h"
#include "util/Uncopyable.h"

namespace nacl {

class MessageSender;
class RequestHandler;

class MessageHandler : public util::Uncopyable {
 public:
  explicit MessageHandler(MessageSender* sender);
  ~MessageHandler() override;

  // Handles one message text. Returns 0 when a handler handled it, 1
  // otherwise. The text is taken over and, like the parsed tree, wiped
  // before it is released (it may carry a password or a private key):
  // hand it over with std::move to leave no copy behind.
  int handleMessage(std::string text);

  // Registers `handler` (an empty pointer is a util::Assertion). Handlers
  // are kept sorted by name; of several with one name only the first is
  // ever found.
  void addRequestHandler(const std::shared_ptr<RequestHandler>& handler);
  // Removes every handler named `name`.
  void removeRequestHandler(const std::string& name);

 private:
  // The handler named `name`, or null.
  std::shared_ptr<RequestHandler> findHandler(const char* name, size_t size) const;
  int dispatch(const Json::Value& request);

  ResponseSender mResponseSender;
  // Sorted by name, with the names kept beside them for the lookup.
  std::vector<std::pair<std::string, std::shared_ptr<RequestHandler>>> mHandlers;
  MessageReader mReader;
};

}  // namespace nacl

#endif  // NACL_MESSAGES_MESSAGEHANDLER_H
