/*
 * Turns JSON values into message text and hands it to the MessageSender. The base poster writes
 * whole objects with the reused FastWriter. The callback sender writes a one-string callback by
 * hand, so the secret lands in one wiped buffer. The response sender writes small result types by
 * hand and leaves the rest to the writer. Both hand-written texts keep the writer's member order
 * and final line feed.
 */
#include "messages/JsonPoster.h"

#include <utility>

#include "messages/MessageReader.h"
#include "messages/MessageSender.h"
#include "messages/ResponseMessage.h"

namespace nacl {

// The aliasing shared_ptr constructor with an empty owner holds `sender` without a reference
// count, so the poster never deletes it.
JsonPoster::JsonPoster(MessageSender* sender) : mSender(std::shared_ptr<void>(), sender) {}

JsonPoster::JsonPoster(std::shared_ptr<MessageSender> sender) : mSender(std::move(sender)) {}

JsonPoster::~JsonPoster() = default;

void JsonPoster::send(const Json::Value& message) {
  if (!message.isObject()) return;
  post(mWriter.write(message));
}

std::string JsonPoster::write(const Json::Value& value) {
  std::string text = mWriter.write(value);
  // FastWriter ends its text with a line feed; callers that splice the text into a larger message
  // need it removed.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void JsonPoster::post(const std::string& text) {
  if (mSender != nullptr) mSender->postMessage(text);
}

namespace {

// Appends `text` quoted as the writer quotes ASCII text. Never reallocates
// when `out` has room for six bytes per character and the quotes.
void appendQuotedAscii(std::string& out, const char* text, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

bool isAscii(const util::WipedString& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text.data()[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void CallbackSender::sendSecret(const std::string& name, const util::WipedString& secret) {
  std::string text;
  struct Wipe {
    std::string& text;
    ~Wipe() {
      // Wipes the whole allocated block, not just the used size, and runs on every exit, including
      // the early return and a throwing post.
      if (text.capacity() != 0) util::wipeBytes(&text[0], text.capacity());
    }
  } wipe{text};
  if (!isAscii(secret)) {
    Json::Value message(Json::objectValue);
    message["args"].append(Json::Value(secret.data(), secret.data() + secret.size()));
    message["name"] = name;
    message["type"] = "callback";
    text = write(message);
    text += '\n';
    wipeStrings(message);
    post(text);
    return;
  }
  // {"args":["<secret>"],"name":"<name>","type":"callback"}\n
  text.reserve(6 * (secret.size() + name.size()) + 64);
  text += "{\"args\":[";
  appendQuotedAscii(text, secret.data(), secret.size());
  text += "],\"name\":";
  appendQuotedAscii(text, name.data(), name.size());
  text += ",\"type\":\"callback\"}\n";
  post(text);
}

void ResponseSender::sendResponse(const ResponseMessage& response) {
  if (!response.isValid()) return;
  // The members in the writer's order (by name): "id", "result", "type".
  std::string text = "{\"id\":";
  text += std::to_string(response.getId());
  text += ",\"result\":";
  const Json::Value& result = response.getResult();
  // Doubles, strings, arrays and objects fall to the writer, which does their number formatting
  // and escaping.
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
