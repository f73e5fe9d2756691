/*
 * Acts as a state delegate on the session thread. At three session states it consults the metadata
 * provider set through setProvider and answers the session through the owner. On reaching
 * Connected it stores back what the owner reports. The provider is held weakly and the owner
 * strongly. Each step passes the weak manager and the handle on to both.
 */
#include "session/delegates/SessionMetaDataStateDelegate.h"

#include <utility>

#include "util/Log.h"

namespace viewer {

namespace {

constexpr QovViewerProperty kPropertyServerIdentity = 19;

}  // namespace

SessionMetaDataStateDelegate::SessionMetaDataStateDelegate(std::shared_ptr<ISessionOwner> owner)
    : mOwner(std::move(owner)) {}

std::shared_ptr<SessionMetaDataStateDelegate> SessionMetaDataStateDelegate::create(
    std::shared_ptr<ISessionOwner> owner) {
  return std::make_shared<SessionMetaDataStateDelegate>(std::move(owner));
}

std::string SessionMetaDataStateDelegate::getTypeName() const {
  return "SessionMetaDataStateDelegate";
}

void SessionMetaDataStateDelegate::onDelegateAdded(const WeakSessionManager&, int) {}

SessionDelegate::CallbackThread SessionMetaDataStateDelegate::getCallbackThread() {
  return SessionThread;
}

void SessionMetaDataStateDelegate::setProvider(
    const std::weak_ptr<SessionMetaDataProvider>& provider) {
  mMetaDataProvider = provider;
}

void SessionMetaDataStateDelegate::onStateChanged(const WeakSessionManager& manager, int handle,
                                                  SessionState state) {
  const auto provider = mMetaDataProvider.lock();
  // With no provider or no owner this delegate gives no answer for the state.
  if (!provider || !mOwner) return;
  // The manager is locked only to check that it still exists; the calls below receive the weak
  // reference.
  const auto alive = manager.lock();
  if (!alive) {
    // Only while the manager is being torn down: nobody is left to answer.
    util::writeLogLine(util::kTagSession, util::kLevelError, __FILE__, __LINE__, "onStateChanged",
                       "no session manager");
    return;
  }
  // Only these three states lead to work; every other state is ignored.
  switch (state) {
    case StateServerCredentialsReadStore:
      readIdentity(*provider, manager, handle);
      break;
    case StateAuthenticationReadStore:
      readCredentials(*provider, manager, handle);
      break;
    case StateConnected:
      writeBack(*provider, manager, handle);
      break;
    default:
      break;
  }
}

void SessionMetaDataStateDelegate::readIdentity(SessionMetaDataProvider& provider,
                                                const WeakSessionManager& manager, int handle) {
  // Three outcomes follow. An empty identity asks as new. A stored session key is compared with
  // the identity: a match accepts the server, and a mismatch asks as changed. Without a stored
  // key, the provider's lookup of the identity chooses between exists and new.
  const std::string identity = mOwner->getPropertyString(kPropertyServerIdentity, handle);
  if (identity.empty()) {
    // No identity to compare: the user decides.
    mOwner->setServerCredentialsQuery(QueryNew, handle);
    return;
  }
  if (provider.hasSessionKey(manager, handle)) {
    // std::string compares length and every byte, NULs included.
    if (provider.getSessionKey(manager, handle) == identity) {
      mOwner->setAcceptServer(true, handle);
    } else {
      mOwner->setServerCredentialsQuery(QueryChanged, handle);
    }
    return;
  }
  mOwner->setServerCredentialsQuery(
      provider.hasServerIdentity(manager, handle, identity) ? QueryExists : QueryNew, handle);
}

void SessionMetaDataStateDelegate::readCredentials(SessionMetaDataProvider& provider,
                                                   const WeakSessionManager& manager,
                                                   int handle) {
  // Example: a username is required but none is stored, so the owner hears unknown. If only a
  // stored password is required, the owner gets an empty username and that password.
  const bool needUser = mOwner->getRequiresUsername(handle);
  const bool needPassword = mOwner->getRequiresPassword(handle);
  const bool haveUser = provider.hasUsername(manager, handle);
  const bool havePassword = provider.hasPassword(manager, handle);
  if ((needUser && !haveUser) || (needPassword && !havePassword)) {
    mOwner->setCredentialsUnknown(handle);
    return;
  }
  const std::string username = needUser ? provider.getUsername(manager, handle) : std::string();
  const util::WipedString password =
      needPassword ? provider.getPassword(manager, handle) : util::WipedString();
  // Both flags are false, so values read from the store are not marked to be stored again.
  mOwner->setCredentials(username, password, false, false, handle);
}

void SessionMetaDataStateDelegate::writeBack(SessionMetaDataProvider& provider,
                                             const WeakSessionManager& manager, int handle) {
  // A credential is written back only when the owner both marks it for storing and reports it as
  // required.
  if (mOwner->getStoreUsername(handle) && mOwner->getRequiresUsername(handle)) {
    provider.setUsername(manager, handle, mOwner->getUsername(handle));
  }
  if (mOwner->getStorePassword(handle) && mOwner->getRequiresPassword(handle)) {
    provider.setPassword(manager, handle, mOwner->getPassword(handle));
  }
  const std::string identity = mOwner->getPropertyString(kPropertyServerIdentity, handle);
  // An empty identity is not written, so an existing stored key is never replaced by an empty one.
  if (!identity.empty()) provider.setSessionKey(manager, handle, identity);
}

}  // namespace viewer
