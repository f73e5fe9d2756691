// The handler of one session request: answers through a response guard,
// hands "args" to its invoker and the invoker's value to the response.
//
//   no usable "id"            -> the operation runs, nothing is sent
//   "args" absent / not array -> nothing runs, "result" null, returns 1
//   wrong count or type       -> nothing runs, "result" null, returns 0
// Each refusal writes one log line naming the request. An exception from
// the operation passes on to the message handler, which logs it; the guard
// then answers with "result" null.
//
// All 22 handlers share the one ISessionManager. Main thread only.
#ifndef NACL_REQUESTS_SESSIONMANAGERREQUESTHANDLER_H
#define NACL_REQUESTS_SESSIONMANAGERREQUESTHANDLER_H

#include <memory>
#include <string>

#include "messages/RequestHandler.h"
#include "util/Uncopyable.h"

namespace nacl {

class ISessionManager;
class SessionManagerInvoker;

class SessionManagerRequestHandler : public RequestHandler, public util::Uncopyable {
 public:
  static std::shared_ptr<SessionManagerRequestHandler> create(
      const std::shared_ptr<ISessionManager>& manager,
      const std::shared_ptr<SessionManagerInvoker>& invoker, const std::string& name);

  std::string getName() const override { return mName; }
  int handle(const Json::Value& request, ResponseSender& sender) override;

 private:
  SessionManagerRequestHandler(const std::shared_ptr<ISessionManager>& manager,
                               const std::shared_ptr<SessionManagerInvoker>& invoker,
                               const std::string& name);

  const std::shared_ptr<ISessionManager> mManager;
  const std::shared_ptr<SessionManagerInvoker> mInvoker;
  const std::string mName;
};

}  // namespace nacl

#endif  // NACL_REQUESTS_SESSIONMANAGERREQUESTHANDLER_H
