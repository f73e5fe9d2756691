/*
 * Handles one named session request. It builds the response under a guard, checks that the
 * arguments are an array, and passes them to the invoker, which calls the shared session manager.
 * The guard answers on every exit when the request's id is usable, so refusals and exceptions go
 * out with a null result.
 */
#include "requests/SessionManagerRequestHandler.h"

#include "messages/RefusalLog.h"
#include "messages/ResponseGuard.h"
#include "messages/ResponseMessage.h"
#include "requests/RequestArguments.h"
#include "requests/SessionManagerInvoker.h"

namespace nacl {

std::shared_ptr<SessionManagerRequestHandler> SessionManagerRequestHandler::create(
    const std::shared_ptr<ISessionManager>& manager,
    const std::shared_ptr<SessionManagerInvoker>& invoker, const std::string& name) {
  return std::shared_ptr<SessionManagerRequestHandler>(
      new SessionManagerRequestHandler(manager, invoker, name));
}

SessionManagerRequestHandler::SessionManagerRequestHandler(
    const std::shared_ptr<ISessionManager>& manager,
    const std::shared_ptr<SessionManagerInvoker>& invoker, const std::string& name)
    : mManager(manager), mInvoker(invoker), mName(name) {}

int SessionManagerRequestHandler::handle(const Json::Value& request, ResponseSender& sender) {
  ResponseMessage response;
  // Declared after the response so it is destroyed first, while the response still exists. It is
  // built before the id is read so that every exit below is covered.
  ResponseGuard guard(sender, response);
  response.initFromRequest(request);
  const RequestArguments arguments = RequestArguments::fromRequest(request);
  if (!arguments.isValid()) {
    NACL_LOG_REFUSED(mName, "\"args\" missing or not an array");
    // Returns 1 only for malformed arguments; a wrong count or type is logged but still returns 0.
    return 1;
  }
  const InvokerResult result = mInvoker->invoke(mManager, arguments.getArgs());
  if (!result.called) {
    NACL_LOG_REFUSED(mName, "wrong number or type of arguments");
  } else if (result.hasResult) {
    // A void operation leaves hasResult false, so its answer keeps a null result.
    response.setResult(result.value);
  }
  return 0;
}

}  // namespace nacl
