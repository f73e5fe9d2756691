/*
 * Parses and checks the fields of a "connect" message into ConnectParams and hands an accepted
 * record to the Connector. Small helpers each read one member. refuse logs the reason under the
 * request name and yields the handler's refusal result, 1.
 */
#include "app/ConnectRequestHandler.h"

#include "app/ConnectParams.h"
#include "app/Connector.h"
#include "messages/JsonAccess.h"
#include "messages/RefusalLog.h"

namespace nacl {

namespace {

constexpr char kName[] = "connect";

// The characters of a string member, or false.
bool stringMember(const Json::Value& request, const char* key, const char** begin,
                  const char** end) {
  const Json::Value* value = findMember(request, key);
  return value != nullptr && stringChars(*value, begin, end);
}

bool intMember(const Json::Value& request, const char* key, int* out) {
  const Json::Value* value = findMember(request, key);
  // Only a value the JSON library reports as an int passes, so 5900.5, true and "5900" fail.
  if (value == nullptr || !value->isInt()) return false;
  *out = value->asInt();
  return true;
}

int refuse(const std::string& reason) {
  NACL_LOG_REFUSED(kName, reason);
  return 1;
}

}  // namespace

std::shared_ptr<ConnectRequestHandler> ConnectRequestHandler::create(Connector* connector) {
  return std::shared_ptr<ConnectRequestHandler>(new ConnectRequestHandler(connector));
}

std::string ConnectRequestHandler::getName() const {
  return kName;
}

int ConnectRequestHandler::handle(const Json::Value& request, ResponseSender&) {
  if (!request.isObject()) return refuse("not an object");
  ConnectParams params;
  // begin and end are reused for each string member, and each member is copied out before the next
  // read.
  const char* begin = nullptr;
  const char* end = nullptr;

  if (!stringMember(request, "address", &begin, &end)) {
    return refuse("\"address\" missing or not a string");
  }
  params.setAddress(std::string(begin, end));

  int port = 0;
  if (!intMember(request, "port", &port)) return refuse("\"port\" missing or not an integer");
  // As unsigned, so negative ports fail too.
  if (static_cast<unsigned int>(port) > 65535u) return refuse("\"port\" out of range");
  params.setPort(static_cast<uint16_t>(port));

  if (!stringMember(request, "username", &begin, &end)) {
    return refuse("\"username\" missing or not a string");
  }
  params.setUsername(std::string(begin, end));
  if (!stringMember(request, "signature", &begin, &end)) {
    return refuse("\"signature\" missing or not a string");
  }
  params.setSignature(std::string(begin, end));
  if (!stringMember(request, "rsaKey", &begin, &end)) {
    return refuse("\"rsaKey\" missing or not a string");
  }
  // The key is built straight into a WipedString from the characters, with no std::string in
  // between.
  params.setRsaKey(util::WipedString(begin, static_cast<size_t>(end - begin)));

  int quality = 0;
  if (!intMember(request, "quality", &quality)) {
    return refuse("\"quality\" missing or not an integer");
  }
  if (quality < 0 || quality > 3) return refuse("\"quality\" out of range");
  params.setQuality(quality);

  // Reached only when every field passed; a refusal returns before this call.
  mConnector->connect(params);
  return 0;
}

}  // namespace nacl
