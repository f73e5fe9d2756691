// nacl::SessionClipboardDelegate: sends the server's clipboard text to the
// page as "onServerClipboardChange" [text], as received (empty included).
//
// Made by create; the session holds it weakly and posts its calls to the
// main thread, where everything here runs. The message sender (a session's
// gate) is shared with it, so a call that comes after the session's context
// has ended is a no-op; the disconnect listener is kept but not used.
#ifndef SESSIONDELEGATES_SESSIONCLIPBOARDDELEGATE_H
#define SESSIONDELEGATES_SESSIONCLIPBOARDDELEGATE_H

#include <memory>
#include <string>

#include "messages/JsonPoster.h"
#include "session/SessionClipboardDelegate.h"
#include "util/Uncopyable.h"

namespace nacl {

class DisconnectListener;
class MessageSender;

class SessionClipboardDelegate : public viewer::SessionClipboardDelegate, public util::Uncopyable {
 public:
  static std::shared_ptr<SessionClipboardDelegate> create(DisconnectListener* listener,
                                                          std::shared_ptr<MessageSender> sender);

  std::string getTypeName() const override { return "nacl::SessionClipboardDelegate"; }
  void onDelegateAdded(const viewer::WeakSessionManager& manager, int handle) override;
  CallbackThread getCallbackThread() override { return MainThread; }
  void onServerClipboardChange(const viewer::WeakSessionManager& manager, int handle,
                               const std::string& text) override;

 private:
  SessionClipboardDelegate(DisconnectListener* listener, std::shared_ptr<MessageSender> sender);

  DisconnectListener* const mListener;
  CallbackSender mCallbackSender;
};

}  // namespace nacl

#endif  // SESSIONDELEGATES_SESSIONCLIPBOARDDELEGATE_H
