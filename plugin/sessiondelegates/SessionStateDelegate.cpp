/*
 * Each state change becomes one "onStateChanged" callback carrying the state's integer value, sent
 * through the shared callback sender; for the disconnected and error states the listener is then
 * given the session's handle, after the message has been sent.
 */
#include "sessiondelegates/SessionStateDelegate.h"

#include <utility>

#include "messages/CallbackMessage.h"
#include "messages/EntryGuard.h"
#include "sessiondelegates/DisconnectListener.h"

namespace nacl {

std::shared_ptr<SessionStateDelegate> SessionStateDelegate::create(
    DisconnectListener* listener, std::shared_ptr<MessageSender> sender) {
  return std::shared_ptr<SessionStateDelegate>(
      new SessionStateDelegate(listener, std::move(sender)));
}

SessionStateDelegate::SessionStateDelegate(DisconnectListener* listener,
                                           std::shared_ptr<MessageSender> sender)
    : mListener(listener), mCallbackSender(std::move(sender)) {}

void SessionStateDelegate::onDelegateAdded(const viewer::WeakSessionManager&, int) {}

void SessionStateDelegate::onStateChanged(const viewer::WeakSessionManager&, int handle,
                                          viewer::SessionState state) {
  NACL_GUARD_ENTRY([&] {
    CallbackMessage message;
    message.setName("onStateChanged");
    // The enum is cast to int so the page receives a plain number.
    message.addArgument(Json::Value(static_cast<int>(state)));
    if (message.isValid()) mCallbackSender.send(message.toJson());
    // Last: it may release this delegate's context (the posted call keeps
    // the delegate itself alive until it returns).
    if ((state == viewer::StateDisconnected || state == viewer::StateError) &&
        mListener != nullptr) {
      // Any other state, or a null listener, skips this; the handle passed is the one this call
      // received.
      mListener->onDisconnected(handle);
    }
  });
}

}  // namespace nacl
