/*
 * Builds a response that stays invalid until initFromRequest finds an id that jsoncpp reports as
 * an int, then serialises the id and result.
 */
#include "messages/ResponseMessage.h"

#include <string>

#include "messages/JsonAccess.h"
#include "messages/MessageType.h"

namespace nacl {

namespace {

const std::string& idKey() {
  // Built once on first use and shared by initFromRequest and toJson, so the key read from a
  // request is the one written back.
  static const std::string key = requestFieldName(1);
  return key;
}

}  // namespace

ResponseMessage::ResponseMessage() : mValid(false), mId(0) {}

void ResponseMessage::initFromRequest(const Json::Value& request) {
  const Json::Value* id = findMember(request, idKey());
  // A missing id, or one that is not an int, leaves mValid false and mId at 0, so a response guard
  // sends nothing.
  if (id == nullptr || !id->isInt()) return;
  mId = id->asInt();
  mValid = true;
}

void ResponseMessage::setResult(const Json::Value& result) {
  mResult = result;
}

void ResponseMessage::clearResult() {
  mResult = Json::Value();
}

Json::Value ResponseMessage::toJson() const {
  static const std::string typeKey = responseFieldName(0);
  static const std::string typeName = messageTypeName(kResponseMessage);
  static const std::string resultKey = responseFieldName(2);
  Json::Value message(Json::objectValue);
  message[typeKey] = typeName;
  message[idKey()] = mId;
  message[resultKey] = mResult;
  return message;
}

}  // namespace nacl
