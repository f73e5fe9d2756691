// viewer::SessionOwner: the session manager as one session's own parts reach
// it (ISessionOwner), a forwarder made for each live session by the default
// session factory. It holds the manager and its engine table weakly: once
// the manager has gone, commands do nothing, getters answer their default
// and nothing is scheduled.
//
// Owned by its session (and briefly by a key task); safe from any thread.
#ifndef MANAGER_SESSIONOWNER_H
#define MANAGER_SESSIONOWNER_H

#include <memory>
#include <string>

#include "session/ISessionOwner.h"
#include "session/SessionManagerRef.h"

namespace viewer {

class SessionOwner : public ISessionOwner {
 public:
  SessionOwner(WeakSessionManager manager, std::weak_ptr<ViewerSDK> viewerSDK);

  int getProperty(QovViewerProperty property, SessionHandle handle) override;
  std::string getPropertyString(QovViewerProperty property, SessionHandle handle) override;
  QovPixelFormat getServerPixelFormat(SessionHandle handle) override;
  bool getRequiresUsername(SessionHandle handle) override;
  bool getRequiresPassword(SessionHandle handle) override;
  bool getStoreUsername(SessionHandle handle) override;
  bool getStorePassword(SessionHandle handle) override;
  std::string getUsername(SessionHandle handle) override;
  util::WipedString getPassword(SessionHandle handle) override;

  void setParameter(const std::string& name, const std::string& value,
                    SessionHandle handle) override;
  void setPixelFormat(const QovPixelFormat& format, SessionHandle handle) override;
  void setAcceptServer(bool accept, SessionHandle handle) override;
  void setServerCredentialsQuery(int kind, SessionHandle handle) override;
  void setCredentialsUnknown(SessionHandle handle) override;
  void setCredentials(const std::string& username, const util::WipedString& password,
                      bool storeUsername, bool storePassword, SessionHandle handle) override;
  void provideRSAKey(const util::WipedString& key, SessionHandle handle) override;
  void finalize(SessionHandle handle) override;

  void broadcastPointerEvent(const PointerEvent& event, SessionHandle handle) override;
  void connect(SessionHandle handle) override;

  bool scheduleDelayed(const std::shared_ptr<thread::Runnable>& runnable,
                       std::uint32_t delayMs) override;
  std::weak_ptr<ViewerSDK> getViewerSDK() override;

 private:
  const WeakSessionManager mManager;
  const std::weak_ptr<ViewerSDK> mViewerSDK;
};

}  // namespace viewer

#endif  // MANAGER_SESSIONOWNER_H
