// nacl::KeyProvider: the client's RSA key (serialised text) for one session,
// from the page's "connect" ("rsaKey"; empty: none yet). A key the session
// generates is stored and reported to the page as "setRSAKey" [key], so the
// page can hand it back with the next "connect".
//
// The key is a secret: it is held and copied only as util::WipedString, the
// callback text is wiped once posted, and it is never logged.
//
// Made by create, which sets the provider's weak pointer to itself; the
// session holds it weakly. Getters and setters run on session threads, the
// report on the main thread (posted holding the weak pointer, so a provider
// gone by then sends nothing); one mutex serialises them. The message
// sender (a session's gate) is shared with it: a report that runs after
// the session's context has ended is a no-op.
#ifndef PROVIDERS_KEYPROVIDER_H
#define PROVIDERS_KEYPROVIDER_H

#include <memory>

#include "messages/JsonPoster.h"
#include "session/SessionKeyProvider.h"
#include "thread/Mutex.h"
#include "thread/nacl/MainThreadDispatcher.h"
#include "util/WipedString.h"

namespace nacl {

class MessageSender;

class KeyProvider : public viewer::SessionKeyProvider {
 public:
  static std::shared_ptr<KeyProvider> create(const util::WipedString& key,
                                             std::shared_ptr<MessageSender> sender);

  KeyProvider(const KeyProvider&) = delete;
  KeyProvider& operator=(const KeyProvider&) = delete;

  // True when the key is not empty.
  bool hasKey(const viewer::WeakSessionManager& manager, int handle) override;
  util::WipedString getKey(const viewer::WeakSessionManager& manager, int handle) override;
  // Stores `key`, then posts the report of the key held when it runs.
  void setKey(const viewer::WeakSessionManager& manager, int handle,
              const util::WipedString& key) override;

 private:
  KeyProvider(const util::WipedString& key, std::shared_ptr<MessageSender> sender);
  // Main thread: "setRSAKey" with the key held now.
  void sendKey();

  thread::Mutex mMutex;
  util::WipedString mKey;
  CallbackSender mCallbackSender;
  thread::MainThreadDispatcher mDispatcher;
  std::weak_ptr<KeyProvider> mSelf;
};

}  // namespace nacl

#endif  // PROVIDERS_KEYPROVIDER_H
