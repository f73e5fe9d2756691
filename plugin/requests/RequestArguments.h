// The "args" of a session request: valid only when it is a JSON array.
// Refers to the request's own member (no copy, so a secret in it is not
// duplicated); the request must outlive it.
#ifndef NACL_REQUESTS_REQUESTARGUMENTS_H
#define NACL_REQUESTS_REQUESTARGUMENTS_H

#include <json/value.h>

namespace nacl {

class RequestArguments {
 public:
  // Takes "args" from `request`; absent or not an array is invalid.
  static RequestArguments fromRequest(const Json::Value& request);

  bool isValid() const { return mArgs != nullptr; }
  // The array; only when valid.
  const Json::Value& getArgs() const { return *mArgs; }

 private:
  explicit RequestArguments(const Json::Value* args) : mArgs(args) {}
  const Json::Value* mArgs;
};

}  // namespace nacl

#endif  // NACL_REQUESTS_REQUESTARGUMENTS_H
