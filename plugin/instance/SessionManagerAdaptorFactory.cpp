#include "instance/InstanceOptions.h"
#include "requests/ISessionManager.h"
#include "util/Exception.h"

namespace nacl {

// Until the adaptor is part of the tree, the default instance cannot serve
// the session requests: Init answers false.
std::shared_ptr<ISessionManager> createSessionManagerAdaptor(SessionProvider*,
                                                             SessionManagerProvider*, ILogger*) {
  throw util::Exception(__FILE__, __LINE__, "createSessionManagerAdaptor");
}

}  // namespace nacl
