// Where every message to the page goes: the plug-in instance implements it
// by wrapping the text in a browser string and posting it. Called on the
// browser's main thread only.
#ifndef NACL_MESSAGES_MESSAGESENDER_H
#define NACL_MESSAGES_MESSAGESENDER_H

#include <string>

namespace nacl {

class MessageSender {
 public:
  virtual ~MessageSender() = default;

  // Posts one complete message text (compact JSON and a line feed).
  virtual void postMessage(const std::string& text) = 0;
};

}  // namespace nacl

#endif  // NACL_MESSAGES_MESSAGESENDER_H
