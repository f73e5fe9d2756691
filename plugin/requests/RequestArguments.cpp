/*
 * Finds the arguments member of a request and keeps a pointer to it only when it is a JSON array;
 * anything else, or no member at all, yields an invalid result.
 */
#include "requests/RequestArguments.h"

#include <string>

#include "messages/JsonAccess.h"
#include "messages/MessageType.h"

namespace nacl {

RequestArguments RequestArguments::fromRequest(const Json::Value& request) {
  static const std::string argsKey = requestFieldName(2);
  const Json::Value* args = findMember(request, argsKey);
  return RequestArguments(args != nullptr && args->isArray() ? args : nullptr);
}

}  // namespace nacl
