/*
 * Keeps a session's user name and session key under one mutex and reports each value the session
 * sets to the page. A setter stores the value, then calls post, which dispatches sendCallback to
 * the main thread through the weak self pointer, with the value bound into the task. sendCallback
 * names the message from its type and sends it only when the message is valid. It uses the value
 * it was given rather than rereading the stored field, so each report carries the value of its own
 * set. The password and server-identity methods store nothing.
 */
#include "providers/MetaDataProvider.h"

#include <utility>

#include "messages/CallbackMessage.h"
#include "messages/EntryGuard.h"
#include "thread/Lock.h"
#include "thread/task/WeakPtrFunctionCall.h"

namespace nacl {

std::shared_ptr<MetaDataProvider> MetaDataProvider::create(const std::string& username,
                                                           const std::string& sessionKey,
                                                           std::shared_ptr<MessageSender> sender) {
  std::shared_ptr<MetaDataProvider> provider(
      new MetaDataProvider(username, sessionKey, std::move(sender)));
  // Set before any setter can run, because post binds each report to this weak pointer.
  provider->mSelf = provider;
  return provider;
}

MetaDataProvider::MetaDataProvider(const std::string& username, const std::string& sessionKey,
                                   std::shared_ptr<MessageSender> sender)
    : mUsername(username), mSessionKey(sessionKey), mCallbackSender(std::move(sender)) {}

std::string MetaDataProvider::callbackName(int type) {
  switch (type) {
    case UsernameCallback:
      return "setSessionUsername";
    case SessionKeyCallback:
      return "setSessionKey";
  }
  // Reached for any int outside the two enumerators, since callbackName takes a plain int.
  return "";
}

bool MetaDataProvider::hasUsername(const viewer::WeakSessionManager&, int) {
  thread::Lock lock(mMutex);
  return !mUsername.empty();
}

std::string MetaDataProvider::getUsername(const viewer::WeakSessionManager&, int) {
  thread::Lock lock(mMutex);
  return mUsername;
}

void MetaDataProvider::setUsername(const viewer::WeakSessionManager&, int,
                                   const std::string& username) {
  thread::Lock lock(mMutex);
  mUsername = username;
  // Posted while the lock is held; the report itself runs later on the main thread, where
  // sendCallback takes the same mutex.
  post(UsernameCallback, username);
}

bool MetaDataProvider::hasPassword(const viewer::WeakSessionManager&, int) { return false; }

util::WipedString MetaDataProvider::getPassword(const viewer::WeakSessionManager&, int) {
  return util::WipedString();
}

void MetaDataProvider::setPassword(const viewer::WeakSessionManager&, int,
                                   const util::WipedString&) {}

bool MetaDataProvider::hasSessionKey(const viewer::WeakSessionManager&, int) {
  thread::Lock lock(mMutex);
  return !mSessionKey.empty();
}

std::string MetaDataProvider::getSessionKey(const viewer::WeakSessionManager&, int) {
  thread::Lock lock(mMutex);
  return mSessionKey;
}

void MetaDataProvider::setSessionKey(const viewer::WeakSessionManager&, int,
                                     const std::string& identity) {
  thread::Lock lock(mMutex);
  // The parameter is named identity, but it is stored as the session key and reported under the
  // session-key callback.
  mSessionKey = identity;
  post(SessionKeyCallback, identity);
}

bool MetaDataProvider::hasServerIdentity(const viewer::WeakSessionManager&, int,
                                         const std::string&) {
  return false;
}

void MetaDataProvider::post(CallbackType type, const std::string& value) {
  // A report that cannot be posted (no browser) is written as a line.
  NACL_GUARD_ENTRY([&] {
    // The task holds only the weak pointer, so it does not keep the provider alive, and a provider
    // destroyed first sends nothing.
    mDispatcher.dispatch(
        thread::makeWeakRunnableFunction(mSelf, &MetaDataProvider::sendCallback, type, value));
  });
}

void MetaDataProvider::sendCallback(CallbackType type, const std::string& value) {
  NACL_GUARD_ENTRY([&] {
    thread::Lock lock(mMutex);
    CallbackMessage message;
    message.setName(callbackName(type));
    message.addArgument(Json::Value(value));
    // A message that fails isValid is dropped without sending anything.
    if (message.isValid()) mCallbackSender.send(message.toJson());
  });
}

}  // namespace nacl
