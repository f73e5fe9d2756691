// The table of the 22 session requests: index, name and the ISessionManager
// operation each calls (index i calls the operation at position i + 1 of
// ISessionManager).
#ifndef NACL_REQUESTS_SESSIONMANAGERREQUESTS_H
#define NACL_REQUESTS_SESSIONMANAGERREQUESTS_H

#include <memory>
#include <string>

namespace nacl {

class ISessionManager;
class MessageHandler;

constexpr int kSessionManagerRequestCount = 22;

// "start" for 0 ... "getPixelFormat" for 21; "" for any other index.
std::string sessionManagerRequestName(int index);

// Registers one handler per request with `handler`, all over `manager`.
void registerSessionManagerRequests(MessageHandler& handler,
                                    const std::shared_ptr<ISessionManager>& manager);

}  // namespace nacl

#endif  // NACL_REQUESTS_SESSIONMANAGERREQUESTS_H
