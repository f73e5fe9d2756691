// Sends a response when the scope that made it ends, so a request with a
// usable "id" gets exactly one answer whatever path its handler takes:
//
//   ResponseMessage response;
//   ResponseGuard guard(sender, response);
//   response.initFromRequest(request);
//   ... response.setResult(value);
//
// When the scope is left by an exception the operation did not complete:
// the response goes out with "result" null. Nothing leaves the destructor;
// a failure to send is logged.
//
// Holds both without owning them; declare the guard after the response.
#ifndef NACL_MESSAGES_RESPONSEGUARD_H
#define NACL_MESSAGES_RESPONSEGUARD_H

#include "util/Uncopyable.h"

namespace nacl {

class ResponseMessage;
class ResponseSender;

class ResponseGuard : public util::Uncopyable {
 public:
  ResponseGuard(ResponseSender& sender, ResponseMessage& response);
  ~ResponseGuard() override;

 private:
  ResponseSender& mSender;
  ResponseMessage& mResponse;
  const int mExceptionsAtStart;
};

}  // namespace nacl

#endif  // NACL_MESSAGES_RESPONSEGUARD_H
