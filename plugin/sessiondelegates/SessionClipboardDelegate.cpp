/*
 * Turns each server clipboard change into one callback message named "onServerClipboardChange"
 * with the text as its sole argument, and sends its JSON through the shared callback sender; the
 * handle and manager go unread.
 */
#include "sessiondelegates/SessionClipboardDelegate.h"

#include <utility>

#include "messages/CallbackMessage.h"
#include "messages/EntryGuard.h"

namespace nacl {

std::shared_ptr<SessionClipboardDelegate> SessionClipboardDelegate::create(
    DisconnectListener* listener, std::shared_ptr<MessageSender> sender) {
  // The constructor is private, so create is the only way in and every instance is owned by a
  // shared_ptr the session can hold weakly.
  return std::shared_ptr<SessionClipboardDelegate>(
      new SessionClipboardDelegate(listener, std::move(sender)));
}

SessionClipboardDelegate::SessionClipboardDelegate(DisconnectListener* listener,
                                                   std::shared_ptr<MessageSender> sender)
    : mListener(listener), mCallbackSender(std::move(sender)) {
  (void)mListener;
}

void SessionClipboardDelegate::onDelegateAdded(const viewer::WeakSessionManager&, int) {}

void SessionClipboardDelegate::onServerClipboardChange(const viewer::WeakSessionManager&, int,
                                                       const std::string& text) {
  NACL_GUARD_ENTRY([&] {
    CallbackMessage message;
    message.setName("onServerClipboardChange");
    message.addArgument(Json::Value(text));
    if (message.isValid()) mCallbackSender.send(message.toJson());
  });
}

}  // namespace nacl
