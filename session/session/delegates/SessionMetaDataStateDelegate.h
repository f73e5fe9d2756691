// viewer::SessionMetaDataStateDelegate: answers a session's server-identity
// and credentials questions from the application's metadata store, and
// writes back what was used once the session is connected:
//   StateServerCredentialsReadStore: the server identity against the stored
//     session key (byte for byte): equal accepts the server at once, another
//     key asks the page about a changed identity, none asks about a known or
//     a new one; an empty identity is always asked about, never accepted;
//   StateAuthenticationReadStore: the stored user name and password when the
//     store holds what the server asks for, otherwise the page is asked;
//   StateConnected: the user name and password the user chose to store, and
//     the server identity.
// It answers through the session manager's getters and commands for its
// session's handle.
//
// The session adds it as a state delegate while a metadata provider is set.
// Owned by its session; called only on the session thread. Holds the
// provider weakly; without one, or without a manager side, it does nothing
// (a manager gone while the session runs leaves one error line).
#ifndef SESSION_DELEGATES_SESSIONMETADATASTATEDELEGATE_H
#define SESSION_DELEGATES_SESSIONMETADATASTATEDELEGATE_H

#include <memory>
#include <string>

#include "session/ISessionOwner.h"
#include "session/SessionMetaDataProvider.h"
#include "session/SessionStateDelegate.h"

namespace viewer {

class SessionMetaDataStateDelegate : public SessionStateDelegate {
 public:
  // The query kinds the manager's setServerCredentialsQuery takes.
  enum QueryKind { QueryNew = 0, QueryChanged = 1, QueryExists = 2 };

  // `owner` may be empty (no manager).
  explicit SessionMetaDataStateDelegate(std::shared_ptr<ISessionOwner> owner);
  static std::shared_ptr<SessionMetaDataStateDelegate> create(
      std::shared_ptr<ISessionOwner> owner);

  // "SessionMetaDataStateDelegate".
  std::string getTypeName() const override;
  // Nothing.
  void onDelegateAdded(const WeakSessionManager& manager, int handle) override;
  // SessionThread.
  CallbackThread getCallbackThread() override;
  void onStateChanged(const WeakSessionManager& manager, int handle, SessionState state) override;

  void setProvider(const std::weak_ptr<SessionMetaDataProvider>& provider);

 private:
  void readIdentity(SessionMetaDataProvider& provider, const WeakSessionManager& manager,
                    int handle);
  void readCredentials(SessionMetaDataProvider& provider, const WeakSessionManager& manager,
                       int handle);
  void writeBack(SessionMetaDataProvider& provider, const WeakSessionManager& manager,
                 int handle);

  const std::shared_ptr<ISessionOwner> mOwner;
  std::weak_ptr<SessionMetaDataProvider> mMetaDataProvider;
};

}  // namespace viewer

#endif  // SESSION_DELEGATES_SESSIONMETADATASTATEDELEGATE_H
