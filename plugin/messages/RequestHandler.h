// A handler of one page request, registered with the MessageHandler under
// the name it serves. Called on the browser's main thread only.
#ifndef NACL_MESSAGES_REQUESTHANDLER_H
#define NACL_MESSAGES_REQUESTHANDLER_H

#include <json/value.h>

#include <string>

namespace nacl {

class ResponseSender;

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;

  // The request name it serves.
  virtual std::string getName() const = 0;
  // Handles the parsed request object (the whole message). Returns 0 when
  // the request was handled, 1 when it was not. A handler that refuses a
  // request writes one log line naming the request and the reason, never a
  // value the page sent. Answers, if any, go through `sender`.
  virtual int handle(const Json::Value& request, ResponseSender& sender) = 0;
};

}  // namespace nacl

#endif  // NACL_MESSAGES_REQUESTHANDLER_H
