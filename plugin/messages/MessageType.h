// The three kinds of page message and the member names of each form:
//   request  (page -> module)  {"request": name, "id": id, "args": [...]}
//   response (module -> page)  {"type": "response", "id": id, "result": value}
//   callback (module -> page)  {"type": "callback", "name": name, "args": [...]}
// Each table is indexed 0 to 2; any other index names the empty string.
#ifndef NACL_MESSAGES_MESSAGETYPE_H
#define NACL_MESSAGES_MESSAGETYPE_H

#include <string>

namespace nacl {

enum MessageType { kRequestMessage = 0, kResponseMessage = 1, kCallbackMessage = 2 };

// "request", "response", "callback".
std::string messageTypeName(int type);
// "request", "id", "args".
std::string requestFieldName(int index);
// "type", "id", "result".
std::string responseFieldName(int index);
// "type", "name", "args".
std::string callbackFieldName(int index);

}  // namespace nacl

#endif  // NACL_MESSAGES_MESSAGETYPE_H
