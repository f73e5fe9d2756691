/*
 * Maps message kinds and member positions to their names through fixed three-entry tables.
 */
#include "messages/MessageType.h"

namespace nacl {

namespace {

std::string pick(const char* const (&names)[3], int index) {
  // Any index outside 0 to 2 gives the empty string; e.g. messageTypeName(3) or a negative index
  // yields "". A new std::string is built on every call.
  return index >= 0 && index < 3 ? names[index] : "";
}

const char* const kTypeNames[3] = {"request", "response", "callback"};
const char* const kRequestFields[3] = {"request", "id", "args"};
const char* const kResponseFields[3] = {"type", "id", "result"};
const char* const kCallbackFields[3] = {"type", "name", "args"};

}  // namespace

std::string messageTypeName(int type) {
  return pick(kTypeNames, type);
}
std::string requestFieldName(int index) {
  return pick(kRequestFields, index);
}
std::string responseFieldName(int index) {
  return pick(kResponseFields, index);
}
std::string callbackFieldName(int index) {
  return pick(kCallbackFields, index);
}

}  // namespace nacl
