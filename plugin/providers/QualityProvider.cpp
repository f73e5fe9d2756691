/*
 * Stores one session's quality level as an int under a mutex and reports changes to the page.
 * setQuality stores the level, then dispatches sendQuality through the weak self pointer that
 * create sets. sendQuality rereads the level under the lock, so the report carries whatever level
 * is held when it runs. After two quick sets, both reports can carry the second level.
 */
#include "providers/QualityProvider.h"

#include <utility>

#include "messages/CallbackMessage.h"
#include "messages/EntryGuard.h"
#include "thread/Lock.h"
#include "thread/task/WeakPtrFunctionCall.h"

namespace nacl {

std::shared_ptr<QualityProvider> QualityProvider::create(int quality,
                                                         std::shared_ptr<MessageSender> sender) {
  std::shared_ptr<QualityProvider> provider(new QualityProvider(quality, std::move(sender)));
  provider->mSelf = provider;
  return provider;
}

QualityProvider::QualityProvider(int quality, std::shared_ptr<MessageSender> sender)
    : mQuality(quality), mCallbackSender(std::move(sender)) {}

viewer::SessionQuality QualityProvider::getQuality(const viewer::WeakSessionManager&, int) {
  thread::Lock lock(mMutex);
  // Stored as an int and cast back, so this returns exactly the level last set, or the one given
  // to create.
  return static_cast<viewer::SessionQuality>(mQuality);
}

void QualityProvider::setQuality(const viewer::WeakSessionManager&, int,
                                 viewer::SessionQuality quality) {
  thread::Lock lock(mMutex);
  mQuality = static_cast<int>(quality);
  // A report that cannot be posted (no browser) is written as a line.
  NACL_GUARD_ENTRY([&] {
    mDispatcher.dispatch(thread::makeWeakRunnableFunction(mSelf, &QualityProvider::sendQuality));
  });
}

void QualityProvider::sendQuality() {
  NACL_GUARD_ENTRY([&] {
    thread::Lock lock(mMutex);
    CallbackMessage message;
    message.setName("setQuality");
    message.addArgument(Json::Value(mQuality));
    if (message.isValid()) mCallbackSender.send(message.toJson());
  });
}

}  // namespace nacl
