// nacl::SessionStateDelegate: sends each state a session enters to the page
// as "onStateChanged" [state] and, at the session's end (20 or 21), then
// tells the disconnect listener the session's handle.
//
// Made by create; the session holds it weakly and posts its calls to the
// main thread, where everything here runs. The message sender (a session's
// gate) is shared with it, so a call that comes after the session's context
// has ended is a no-op. The listener is not owned: it is the sender itself
// (the gate plays both roles), or else outlives the delegate. Nothing
// escapes a call: a failure is written as one line.
#ifndef SESSIONDELEGATES_SESSIONSTATEDELEGATE_H
#define SESSIONDELEGATES_SESSIONSTATEDELEGATE_H

#include <memory>
#include <string>

#include "messages/JsonPoster.h"
#include "session/SessionStateDelegate.h"
#include "util/Uncopyable.h"

namespace nacl {

class DisconnectListener;
class MessageSender;

class SessionStateDelegate : public viewer::SessionStateDelegate, public util::Uncopyable {
 public:
  static std::shared_ptr<SessionStateDelegate> create(DisconnectListener* listener,
                                                      std::shared_ptr<MessageSender> sender);

  std::string getTypeName() const override { return "nacl::SessionStateDelegate"; }
  void onDelegateAdded(const viewer::WeakSessionManager& manager, int handle) override;
  CallbackThread getCallbackThread() override { return MainThread; }
  void onStateChanged(const viewer::WeakSessionManager& manager, int handle,
                      viewer::SessionState state) override;

 private:
  SessionStateDelegate(DisconnectListener* listener, std::shared_ptr<MessageSender> sender);

  DisconnectListener* const mListener;
  CallbackSender mCallbackSender;
};

}  // namespace nacl

#endif  // SESSIONDELEGATES_SESSIONSTATEDELEGATE_H
