// The response to one page request. It is valid only when the request
// carried a usable "id": a JSON number with no fraction that fits a signed
// 32-bit integer (7 and 7.0 alike). A valid response always has a "result",
// null unless the operation gave a value.
#ifndef NACL_MESSAGES_RESPONSEMESSAGE_H
#define NACL_MESSAGES_RESPONSEMESSAGE_H

#include <json/value.h>

namespace nacl {

class ResponseMessage {
 public:
  ResponseMessage();

  // Takes the id from `request` when it is an object with a usable "id".
  void initFromRequest(const Json::Value& request);
  void setResult(const Json::Value& result);
  // Back to a null result (the operation was not carried out).
  void clearResult();

  bool isValid() const { return mValid; }
  int getId() const { return mId; }
  const Json::Value& getResult() const { return mResult; }
  // {"type": "response", "id": id, "result": result}.
  Json::Value toJson() const;

 private:
  bool mValid;
  int mId;
  Json::Value mResult;
};

}  // namespace nacl

#endif  // NACL_MESSAGES_RESPONSEMESSAGE_H
