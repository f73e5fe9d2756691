// Serves "connect". Its fields sit beside "request" (not in "args"):
//   "address" string, "port" integer 0..65535, "username" string,
//   "signature" string, "rsaKey" string, "quality" integer 0..3.
// An integer is an integral number within the signed 32-bit range (5900.0
// counts); a fraction, a boolean or a string of digits does not. Fields are
// checked in that order; the first failure refuses the message with one
// log line naming the field (never its value) and calls nothing. An
// accepted message calls the Connector once. "connect" is never answered,
// even with an "id".
//
// Holds the Connector without owning it. Main thread only.
#ifndef NACL_APP_CONNECTREQUESTHANDLER_H
#define NACL_APP_CONNECTREQUESTHANDLER_H

#include <memory>
#include <string>

#include "messages/RequestHandler.h"

namespace nacl {

class Connector;

class ConnectRequestHandler : public RequestHandler {
 public:
  static std::shared_ptr<ConnectRequestHandler> create(Connector* connector);

  std::string getName() const override;
  // 0 when the Connector was called, 1 when the message was refused.
  int handle(const Json::Value& request, ResponseSender& sender) override;

 private:
  explicit ConnectRequestHandler(Connector* connector) : mConnector(connector) {}

  Connector* const mConnector;
};

}  // namespace nacl

#endif  // NACL_APP_CONNECTREQUESTHANDLER_H
