#include "messages/JsonPoster.h"

#include "messages/MessageSender.h"
#include "messages/ResponseMessage.h"

namespace nacl {

JsonPoster::JsonPoster(MessageSender* sender) : mSender(sender) {}

JsonPoster::~JsonPoster() = default;

void JsonPoster::send(const Json::Value& message) {
  if (!message.isObject()) return;
  post(mWriter.write(message));
}

std::string JsonPoster::write(const Json::Value& value) {
  std::string text = mWriter.write(value);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void JsonPoster::post(const std::string& text) {
  if (mSender != nullptr) mSender->postMessage(text);
}

void ResponseSender::sendResponse(const ResponseMessage& response) {
  if (!response.isValid()) return;
  // The members in the writer's order (by name): "id", "result", "type".
  std::string text = "{\"id\":";
  text += std::to_string(response.getId());
  text += ",\"result\":";
  const Json::Value& result = response.getResult();
  switch (result.type()) {
    // What the writer writes for these, without its work.
    case Json::nullValue:
      text += "null";
      break;
    case Json::intValue:
      text += std::to_string(result.asLargestInt());
      break;
    case Json::uintValue:
      text += std::to_string(result.asLargestUInt());
      break;
    case Json::booleanValue:
      text += result.asBool() ? "true" : "false";
      break;
    default:
      text += write(result);
      break;
  }
  text += ",\"type\":\"response\"}\n";
  post(text);
}

}  // namespace nacl
