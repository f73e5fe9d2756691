/*
 * Lists every session request once, pairing its name with a factory for the invoker of the
 * matching ISessionManager operation, and registers a handler for each. Registration walks the
 * table in index order and gives each handler the same manager and a fresh invoker from its row's
 * factory. The table's order therefore defines each request's index, and that index is what
 * sessionManagerRequestName reports.
 */
#include "requests/SessionManagerRequests.h"

#include "messages/MessageHandler.h"
#include "requests/ISessionManager.h"
#include "requests/SessionManagerInvoker.h"
#include "requests/SessionManagerRequestHandler.h"

namespace nacl {

namespace {

using Make = std::shared_ptr<SessionManagerInvoker> (*)();

// One table row: the request name, and a captureless lambda, converted to a plain function
// pointer, that builds that request's invoker.
struct Request {
  const char* name;
  Make make;
};

using IS = ISessionManager;
using std::string;

// In the order of the request indexes.
const Request kRequests[kSessionManagerRequestCount] = {
    {"start", [] { return SessionManagerInvokerVoid0Arg::create(&IS::start); }},
    {"disconnect", [] { return SessionManagerInvokerVoid0Arg::create(&IS::disconnect); }},
    {"getError", [] { return SessionManagerInvoker0Arg<int>::create(&IS::getError); }},
    {"getBearerError", [] { return SessionManagerInvoker0Arg<int>::create(&IS::getBearerError); }},
    {"setAcceptServer",
     [] { return SessionManagerInvokerVoid1Arg<bool>::create(&IS::setAcceptServer); }},
    {"setAcceptSecurity",
     [] { return SessionManagerInvokerVoid1Arg<bool>::create(&IS::setAcceptSecurity); }},
    {"setCredentials",
     [] {
       // The password element converts straight into a WipedString, so the secret is never held in
       // a plain string on the way to setCredentials.
       return SessionManagerInvokerVoid2Arg<string, util::WipedString>::create(&IS::setCredentials);
     }},
    {"sendMouseEvent",
     [] { return SessionManagerInvokerVoid3Arg<int, int, int>::create(&IS::sendMouseEvent); }},
    {"sendKeyEvent",
     [] { return SessionManagerInvokerVoid3Arg<int, int, int>::create(&IS::sendKeyEvent); }},
    {"sendCharacter",
     [] { return SessionManagerInvokerVoid2Arg<int, int>::create(&IS::sendCharacter); }},
    {"sendClipboardText",
     [] { return SessionManagerInvokerVoid1Arg<string>::create(&IS::sendClipboardText); }},
    {"getQuality", [] { return SessionManagerInvoker0Arg<int>::create(&IS::getQuality); }},
    {"setQuality", [] { return SessionManagerInvokerVoid1Arg<int>::create(&IS::setQuality); }},
    {"getUsername", [] { return SessionManagerInvoker0Arg<string>::create(&IS::getUsername); }},
    {"getRequiresUsername",
     [] { return SessionManagerInvoker0Arg<bool>::create(&IS::getRequiresUsername); }},
    {"getRequiresPassword",
     [] { return SessionManagerInvoker0Arg<bool>::create(&IS::getRequiresPassword); }},
    {"getEncryptionBits",
     [] { return SessionManagerInvoker0Arg<unsigned int>::create(&IS::getEncryptionBits); }},
    {"getProperty", [] { return SessionManagerInvoker1Arg<int, int>::create(&IS::getProperty); }},
    {"getPropertyString",
     [] { return SessionManagerInvoker1Arg<string, int>::create(&IS::getPropertyString); }},
    {"setParameter",
     [] { return SessionManagerInvokerVoid2Arg<string, string>::create(&IS::setParameter); }},
    {"enableDisplayUpdates",
     [] { return SessionManagerInvokerVoid1Arg<bool>::create(&IS::enableDisplayUpdates); }},
    {"getPixelFormat",
     [] { return SessionManagerInvoker0Arg<Json::Value>::create(&IS::getPixelFormat); }},
};

}  // namespace

std::string sessionManagerRequestName(int index) {
  // Any index outside the table gives an empty name instead of reading past the array.
  return index >= 0 && index < kSessionManagerRequestCount ? kRequests[index].name : "";
}

void registerSessionManagerRequests(MessageHandler& handler,
                                    const std::shared_ptr<ISessionManager>& manager) {
  // The loop and the array share one count, so each row's factory is called exactly once; every
  // row must be filled, because each factory is called here.
  for (int index = 0; index < kSessionManagerRequestCount; ++index) {
    // Each make call builds a new invoker, so no two handlers share one. The name comes through
    // sessionManagerRequestName, so handler names and name lookups agree.
    handler.addRequestHandler(SessionManagerRequestHandler::create(
        manager, kRequests[index].make(), sessionManagerRequestName(index)));
  }
}

}  // namespace nacl
