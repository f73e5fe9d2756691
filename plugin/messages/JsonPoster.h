// Writes JSON objects as compact text and posts them to the page: the body
// of both the callback sender and the response sender. The text is what
// Json::FastWriter writes: no white space, members in ascending byte order
// of their names, non-ASCII as \u escapes, and a line feed at the end.
//
// Shares the MessageSender (a session's gate), or, given a bare pointer,
// holds it without owning it and it must outlive the poster. One thread at
// a time (the writer is reused).
#ifndef NACL_MESSAGES_JSONPOSTER_H
#define NACL_MESSAGES_JSONPOSTER_H

#include <json/writer.h>

#include <memory>

#include "util/Uncopyable.h"
#include "util/WipedString.h"

namespace nacl {

class MessageSender;

class JsonPoster : public util::Uncopyable {
 public:
  explicit JsonPoster(MessageSender* sender);
  explicit JsonPoster(std::shared_ptr<MessageSender> sender);
  ~JsonPoster() override;

  // Posts `message` when it is a JSON object; anything else is ignored.
  void send(const Json::Value& message);

 protected:
  // `value` as the writer writes it, without the line feed.
  std::string write(const Json::Value& value);
  void post(const std::string& text);

 private:
  const std::shared_ptr<MessageSender> mSender;  // not owning when made from a bare pointer
  Json::FastWriter mWriter;
};

// Sends the callbacks of one delegate or provider.
class CallbackSender : public JsonPoster {
 public:
  using JsonPoster::JsonPoster;

  // Posts the callback `name` with the one string argument `secret`, the
  // same text send would post, without leaving a copy of the secret behind:
  // the text is written once into a block sized up front and wiped after
  // posting (the page's own copy is the page's). A secret with a byte
  // outside ASCII goes the ordinary way, its text wiped after posting.
  void sendSecret(const std::string& name, const util::WipedString& secret);
};

class ResponseMessage;

// Sends the responses of the message handler.
class ResponseSender : public JsonPoster {
 public:
  using JsonPoster::JsonPoster;

  // Posts a valid `response`: the same text as send(response.toJson()),
  // written without building the object first (a response is written for
  // every request with an id, so this is the hot path).
  void sendResponse(const ResponseMessage& response);
};

}  // namespace nacl

#endif  // NACL_MESSAGES_JSONPOSTER_H
