// One callback to the page being built: a name, then its arguments in
// order. Valid once it has a non-empty name; only a valid one is sent:
//
//   CallbackMessage message;
//   message.setName("onStateChanged");
//   message.addArgument(Json::Value(state));
//   if (message.isValid()) sender.send(message.toJson());
#ifndef NACL_MESSAGES_CALLBACKMESSAGE_H
#define NACL_MESSAGES_CALLBACKMESSAGE_H

#include <json/value.h>

#include <string>

namespace nacl {

class CallbackMessage {
 public:
  CallbackMessage();

  // A non-empty name is stored and makes the message valid; an empty one
  // changes nothing.
  void setName(const std::string& name);
  // Appends one argument; the arguments become an array with the first.
  void addArgument(const Json::Value& argument);

  bool isValid() const { return mValid; }
  // {"type": "callback", "name": name, "args": args}; "args" is null when no
  // argument was added.
  Json::Value toJson() const;

 private:
  bool mValid;
  std::string mName;
  Json::Value mArgs;
};

}  // namespace nacl

#endif  // NACL_MESSAGES_CALLBACKMESSAGE_H
