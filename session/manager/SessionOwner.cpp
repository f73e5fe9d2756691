/*
 * Forwards each session-side query and command to the session manager, which is held weakly and
 * locked afresh on every call. Each method goes through one of the two withManager helpers:
 * getters name a fallback that is returned when the manager is gone, and commands are then simply
 * dropped. The lock keeps the manager alive for the length of one forwarded call, so it can go
 * away between calls but not during one. The SDK pointer is kept weakly too and handed back as it
 * is.
 */
#include "manager/SessionOwner.h"

#include <utility>

#include "manager/SessionManager.h"
#include "session/PixelFormat.h"

namespace viewer {

namespace {

// Calls `call` with the manager if it still exists, else gives `otherwise`.
template <class R, class F>
R withManager(const WeakSessionManager& weak, F call, R otherwise) {
  // lock() gives an empty pointer once the last owner has let the manager go; this local copy
  // keeps it alive until call has returned.
  const std::shared_ptr<SessionManager> manager = weak.lock();
  // Both branches must yield R, so each getter writes its fallback in the exact return type:
  // std::string(), util::WipedString(), a bool or an int.
  return manager ? call(*manager) : otherwise;
}

// Overload for commands: there is no result and no fallback, so a command made after the manager
// is gone has no effect.
template <class F>
void withManager(const WeakSessionManager& weak, F call) {
  if (const std::shared_ptr<SessionManager> manager = weak.lock()) call(*manager);
}

}  // namespace

// Both pointers are moved in and kept const, so an owner always talks to the manager and SDK it
// was built with.
SessionOwner::SessionOwner(WeakSessionManager manager, std::weak_ptr<ViewerSDK> viewerSDK)
    : mManager(std::move(manager)), mViewerSDK(std::move(viewerSDK)) {}

int SessionOwner::getProperty(QovViewerProperty property, SessionHandle handle) {
  // 0 is the fallback for every property when the manager is gone.
  return withManager(mManager, [&](SessionManager& m) { return m.getProperty(property, handle); },
                     0);
}

std::string SessionOwner::getPropertyString(QovViewerProperty property, SessionHandle handle) {
  return withManager(
      mManager, [&](SessionManager& m) { return m.getPropertyString(property, handle); },
      std::string());
}

QovPixelFormat SessionOwner::getServerPixelFormat(SessionHandle handle) {
  // The fallback format goes through initPixelFormat rather than being left uninitialized, so even
  // a gone manager yields a well-defined format.
  QovPixelFormat none;
  initPixelFormat(none);
  return withManager(mManager, [&](SessionManager& m) { return m.getServerPixelFormat(handle); },
                     none);
}

// With no manager the answer is true, so a caller treats the username as required.
bool SessionOwner::getRequiresUsername(SessionHandle handle) {
  return withManager(mManager, [&](SessionManager& m) { return m.getRequiresUsername(handle); },
                     true);
}

// Same rule as for the username: without a manager the password counts as required.
bool SessionOwner::getRequiresPassword(SessionHandle handle) {
  return withManager(mManager, [&](SessionManager& m) { return m.getRequiresPassword(handle); },
                     true);
}

// With no manager the answer is false: nothing is to be stored.
bool SessionOwner::getStoreUsername(SessionHandle handle) {
  return withManager(mManager, [&](SessionManager& m) { return m.getStoreUsername(handle); },
                     false);
}

bool SessionOwner::getStorePassword(SessionHandle handle) {
  return withManager(mManager, [&](SessionManager& m) { return m.getStorePassword(handle); },
                     false);
}

std::string SessionOwner::getUsername(SessionHandle handle) {
  return withManager(mManager, [&](SessionManager& m) { return m.getUsername(handle); },
                     std::string());
}

// The password stays in a wiping string from the manager to the caller, and the fallback is an
// empty one of the same type.
util::WipedString SessionOwner::getPassword(SessionHandle handle) {
  return withManager(mManager, [&](SessionManager& m) { return m.getPassword(handle); },
                     util::WipedString());
}

void SessionOwner::setParameter(const std::string& name, const std::string& value,
                                SessionHandle handle) {
  withManager(mManager, [&](SessionManager& m) { m.setParameter(name, value, handle); });
}

void SessionOwner::setPixelFormat(const QovPixelFormat& format, SessionHandle handle) {
  withManager(mManager, [&](SessionManager& m) { m.setPixelFormat(format, handle); });
}

void SessionOwner::setAcceptServer(bool accept, SessionHandle handle) {
  withManager(mManager, [&](SessionManager& m) { m.setAcceptServer(accept, handle); });
}

void SessionOwner::setServerCredentialsQuery(int kind, SessionHandle handle) {
  withManager(mManager, [&](SessionManager& m) { m.setServerCredentialsQuery(kind, handle); });
}

void SessionOwner::setCredentialsUnknown(SessionHandle handle) {
  withManager(mManager, [&](SessionManager& m) { m.setCredentialsUnknown(handle); });
}

void SessionOwner::setCredentials(const std::string& username, const util::WipedString& password,
                                  bool storeUsername, bool storePassword, SessionHandle handle) {
  // All five arguments are captured by reference and passed on in the same order.
  withManager(mManager, [&](SessionManager& m) {
    m.setCredentials(username, password, storeUsername, storePassword, handle);
  });
}

void SessionOwner::provideRSAKey(const util::WipedString& key, SessionHandle handle) {
  withManager(mManager, [&](SessionManager& m) { m.provideRSAKey(key, handle); });
}

void SessionOwner::finalize(SessionHandle handle) {
  withManager(mManager, [&](SessionManager& m) { m.finalize(handle); });
}

void SessionOwner::broadcastPointerEvent(const PointerEvent& event, SessionHandle handle) {
  withManager(mManager, [&](SessionManager& m) { m.broadcastPointerEvent(event, handle); });
}

void SessionOwner::connect(SessionHandle handle) {
  withManager(mManager, [&](SessionManager& m) { m.connect(handle); });
}

// The answer is true only when a live manager received the runnable; the lambda supplies that true
// itself, so nothing about the scheduling outcome is reported.
bool SessionOwner::scheduleDelayed(const std::shared_ptr<thread::Runnable>& runnable,
                                   std::uint32_t delayMs) {
  return withManager(
      mManager,
      [&](SessionManager& m) {
        m.scheduleDelayed(runnable, delayMs);
        return true;
      },
      false);
}

// Gives out a copy of the weak pointer: the caller must lock it and cope with an empty result.
std::weak_ptr<ViewerSDK> SessionOwner::getViewerSDK() { return mViewerSDK; }

}  // namespace viewer
