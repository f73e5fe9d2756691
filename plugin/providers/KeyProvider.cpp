/*
 * Holds one session's key under a mutex and reports each change to the page from the main thread.
 * setKey stores the key, then dispatches sendKey bound to the weak self pointer that create sets.
 * sendKey rereads the key under the same lock, so the page gets the key held when the task runs,
 * not necessarily the one that triggered it.
 */
#include "providers/KeyProvider.h"

#include <utility>

#include "messages/EntryGuard.h"
#include "thread/Lock.h"
#include "thread/task/WeakPtrFunctionCall.h"

namespace nacl {

std::shared_ptr<KeyProvider> KeyProvider::create(const util::WipedString& key,
                                                 std::shared_ptr<MessageSender> sender) {
  std::shared_ptr<KeyProvider> provider(new KeyProvider(key, std::move(sender)));
  // Must be set before the provider is handed out, since setKey binds its report to this pointer.
  provider->mSelf = provider;
  return provider;
}

KeyProvider::KeyProvider(const util::WipedString& key, std::shared_ptr<MessageSender> sender)
    : mKey(key), mCallbackSender(std::move(sender)) {}

bool KeyProvider::hasKey(const viewer::WeakSessionManager&, int) {
  thread::Lock lock(mMutex);
  return !mKey.empty();
}

util::WipedString KeyProvider::getKey(const viewer::WeakSessionManager&, int) {
  thread::Lock lock(mMutex);
  return mKey;
}

void KeyProvider::setKey(const viewer::WeakSessionManager&, int, const util::WipedString& key) {
  thread::Lock lock(mMutex);
  mKey = key;
  // A report that cannot be posted (no browser) is written as a line; the
  // session goes on with the key stored.
  NACL_GUARD_ENTRY(
      [&] { mDispatcher.dispatch(thread::makeWeakRunnableFunction(mSelf, &KeyProvider::sendKey)); });
}

void KeyProvider::sendKey() {
  NACL_GUARD_ENTRY([&] {
    thread::Lock lock(mMutex);
    // The lock stays held while sending, so a concurrent setKey cannot replace the key partway
    // through.
    mCallbackSender.sendSecret("setRSAKey", mKey);
  });
}

}  // namespace nacl
