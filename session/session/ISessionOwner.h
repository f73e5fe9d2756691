// The session manager as a session's own parts reach it: the internal state
// delegates (the manager's getters and commands for their session's
// handle), the key generator (the manager's delayed-task thread, the engine
// table and the way back to the session), the session's end (the request
// to be finalised) and, as an ISessionManager, a reconnect runnable.
//
// The manager implements it through a small forwarder that holds the
// manager weakly: once the manager has gone, commands do nothing, getters
// answer their default and scheduleDelayed answers false.
//
// Getters called on the session's own thread are answered at once there;
// commands are queued behind the task that runs. Safe from any thread.
#ifndef SESSION_ISESSIONOWNER_H
#define SESSION_ISESSIONOWNER_H

#include <cstdint>
#include <memory>
#include <string>

#include "QovViewerSDK.h"
#include "session/ISessionManager.h"
#include "session/SessionHandle.h"
#include "util/WipedString.h"

namespace thread {
class Runnable;
}

namespace viewer {

class ViewerSDK;

class ISessionOwner : public ISessionManager {
 public:

  // Getters of the session `handle`.
  virtual int getProperty(QovViewerProperty property, SessionHandle handle) = 0;
  virtual std::string getPropertyString(QovViewerProperty property, SessionHandle handle) = 0;
  virtual QovPixelFormat getServerPixelFormat(SessionHandle handle) = 0;
  virtual bool getRequiresUsername(SessionHandle handle) = 0;
  virtual bool getRequiresPassword(SessionHandle handle) = 0;
  virtual bool getStoreUsername(SessionHandle handle) = 0;
  virtual bool getStorePassword(SessionHandle handle) = 0;
  virtual std::string getUsername(SessionHandle handle) = 0;
  virtual util::WipedString getPassword(SessionHandle handle) = 0;

  // Commands to the session `handle`.
  virtual void setParameter(const std::string& name, const std::string& value,
                            SessionHandle handle) = 0;
  virtual void setPixelFormat(const QovPixelFormat& format, SessionHandle handle) = 0;
  virtual void setAcceptServer(bool accept, SessionHandle handle) = 0;
  virtual void setServerCredentialsQuery(int kind, SessionHandle handle) = 0;
  virtual void setCredentialsUnknown(SessionHandle handle) = 0;
  virtual void setCredentials(const std::string& username, const util::WipedString& password,
                              bool storeUsername, bool storePassword, SessionHandle handle) = 0;
  // A key for the session `handle`, made on the delayed-task thread; a
  // session that has gone meanwhile loses it.
  virtual void provideRSAKey(const util::WipedString& key, SessionHandle handle) = 0;
  // The session `handle` has reached its final state: stop it from the
  // manager's thread.
  virtual void finalize(SessionHandle handle) = 0;

  // Runs `runnable` once on the manager's delayed-task thread after
  // `delayMs`; false (nothing scheduled) once the manager has gone.
  virtual bool scheduleDelayed(const std::shared_ptr<thread::Runnable>& runnable,
                               std::uint32_t delayMs) = 0;
  // The engine table the manager keeps.
  virtual std::weak_ptr<ViewerSDK> getViewerSDK() = 0;
};

}  // namespace viewer

#endif  // SESSION_ISESSIONOWNER_H
