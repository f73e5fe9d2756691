/*
 * Assembles one callback object for the page: setName records a non-empty name and marks the
 * message valid, addArgument grows the argument array in order, and toJson keys the three parts by
 * the callback table's member names.
 */
#include "messages/CallbackMessage.h"

#include "messages/MessageType.h"

namespace nacl {

CallbackMessage::CallbackMessage() : mValid(false) {}

void CallbackMessage::setName(const std::string& name) {
  if (name.empty()) return;
  mName = name;
  mValid = true;
}

void CallbackMessage::addArgument(const Json::Value& argument) {
  mArgs.append(argument);
}

Json::Value CallbackMessage::toJson() const {
  Json::Value message(Json::objectValue);
  message[callbackFieldName(0)] = messageTypeName(kCallbackMessage);
  message[callbackFieldName(1)] = mName;
  message[callbackFieldName(2)] = mArgs;
  return message;
}

}  // namespace nacl
