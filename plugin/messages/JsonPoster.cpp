#include "messages/JsonPoster.h"

#include "messages/MessageSender.h"

namespace nacl {

JsonPoster::JsonPoster(MessageSender* sender) : mSender(sender) {}

JsonPoster::~JsonPoster() = default;

void JsonPoster::send(const Json::Value& message) {
  if (!message.isObject() || mSender == nullptr) return;
  mSender->postMessage(mWriter.write(message));
}

}  // namespace nacl
