// nacl::MetaDataProvider: what the page remembers of earlier connections for
// one session: the user name ("username" of "connect") and the identity of
// the server accepted before (the session key, "signature"). Values the
// session sets are stored and reported to the page, each value in the order
// set: "setSessionUsername" [name] and "setSessionKey" [key]. No password
// is ever kept or reported.
//
// Made by create, which sets the provider's weak pointer to itself; the
// session holds it weakly. Getters and setters run on session threads, the
// reports on the main thread (posted holding the weak pointer, so a
// provider gone by then sends nothing); one mutex serialises them. The
// message sender (a session's gate) is shared with it: a report that runs
// after the session's context has ended is a no-op.
#ifndef PROVIDERS_METADATAPROVIDER_H
#define PROVIDERS_METADATAPROVIDER_H

#include <memory>
#include <string>

#include "messages/JsonPoster.h"
#include "session/SessionMetaDataProvider.h"
#include "thread/Mutex.h"
#include "thread/nacl/MainThreadDispatcher.h"
#include "util/Uncopyable.h"

namespace nacl {

class MessageSender;

class MetaDataProvider : public viewer::SessionMetaDataProvider, public util::Uncopyable {
 public:
  // Which callback a report sends; any other value sends nothing.
  enum CallbackType : int { UsernameCallback = 0, SessionKeyCallback = 1 };

  static std::shared_ptr<MetaDataProvider> create(const std::string& username,
                                                  const std::string& sessionKey,
                                                  std::shared_ptr<MessageSender> sender);

  bool hasUsername(const viewer::WeakSessionManager& manager, int handle) override;
  std::string getUsername(const viewer::WeakSessionManager& manager, int handle) override;
  void setUsername(const viewer::WeakSessionManager& manager, int handle,
                   const std::string& username) override;
  // No password is kept: false, "", and a set that changes nothing.
  bool hasPassword(const viewer::WeakSessionManager& manager, int handle) override;
  util::WipedString getPassword(const viewer::WeakSessionManager& manager, int handle) override;
  void setPassword(const viewer::WeakSessionManager& manager, int handle,
                   const util::WipedString& password) override;
  bool hasSessionKey(const viewer::WeakSessionManager& manager, int handle) override;
  std::string getSessionKey(const viewer::WeakSessionManager& manager, int handle) override;
  void setSessionKey(const viewer::WeakSessionManager& manager, int handle,
                     const std::string& identity) override;
  // False: no identity is stored but the session key.
  bool hasServerIdentity(const viewer::WeakSessionManager& manager, int handle,
                         const std::string& identity) override;

  // "setSessionUsername", "setSessionKey", or "" for another type.
  static std::string callbackName(int type);

 private:
  MetaDataProvider(const std::string& username, const std::string& sessionKey,
                   std::shared_ptr<MessageSender> sender);
  void post(CallbackType type, const std::string& value);
  // Main thread: the callback of `type` with `value`.
  void sendCallback(CallbackType type, const std::string& value);

  thread::Mutex mMutex;
  std::string mUsername;
  std::string mSessionKey;
  CallbackSender mCallbackSender;
  thread::MainThreadDispatcher mDispatcher;
  std::weak_ptr<MetaDataProvider> mSelf;
};

}  // namespace nacl

#endif  // PROVIDERS_METADATAPROVIDER_H
