// nacl::QualityProvider: the quality level the page asked for in "connect"
// for one session. A level the session sets is stored unchanged and
// reported to the page as "setQuality" [level], the level held when the
// report runs (two quick sets may report the second twice).
//
// Made by create, which sets the provider's weak pointer to itself; the
// session holds it weakly. Getters and setters run on session threads, the
// report on the main thread (posted holding the weak pointer, so a provider
// gone by then sends nothing); one mutex serialises them. The message
// sender (a session's gate) is shared with it: a report that runs after
// the session's context has ended is a no-op.
#ifndef PROVIDERS_QUALITYPROVIDER_H
#define PROVIDERS_QUALITYPROVIDER_H

#include <memory>

#include "messages/JsonPoster.h"
#include "session/SessionQualityProvider.h"
#include "thread/Mutex.h"
#include "thread/nacl/MainThreadDispatcher.h"
#include "util/Uncopyable.h"

namespace nacl {

class MessageSender;

class QualityProvider : public viewer::SessionQualityProvider, public util::Uncopyable {
 public:
  static std::shared_ptr<QualityProvider> create(int quality,
                                                 std::shared_ptr<MessageSender> sender);

  viewer::SessionQuality getQuality(const viewer::WeakSessionManager& manager, int handle) override;
  void setQuality(const viewer::WeakSessionManager& manager, int handle,
                  viewer::SessionQuality quality) override;

 private:
  QualityProvider(int quality, std::shared_ptr<MessageSender> sender);
  // Main thread: "setQuality" with the level held now.
  void sendQuality();

  thread::Mutex mMutex;
  int mQuality;
  CallbackSender mCallbackSender;
  thread::MainThreadDispatcher mDispatcher;
  std::weak_ptr<QualityProvider> mSelf;
};

}  // namespace nacl

#endif  // PROVIDERS_QUALITYPROVIDER_H
