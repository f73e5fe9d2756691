// One delegate call as a session makes it: bound into a runnable that holds
// the delegate weakly and copies of the arguments, then delivered where the
// delegate asks (getCallbackThread).
//
// The builders copy every value when the call is made (strings included; the
// cursor is shared through its pointer), always with the session's weak
// pointer to its manager and the session's handle first. The runnable locks
// the delegate when it runs and does nothing if it has gone; it never holds
// the session.
//
// runTask is the session's delivery step, called on the session thread once
// per registered delegate right after building that delegate's call:
//   - the delegate has gone: nothing happens, nothing is reported;
//   - it answers MainThread: the call is handed to `dispatcher` (the
//     session's main-thread dispatcher) and runs there later, never inline;
//   - it answers SessionThread: the call runs now, before runTask returns;
//     an empty call throws util::Exception ("runTask");
//   - any other answer throws util::Exception ("runTask").
// The delegate is held from the lock to the return, so a delegate its owner
// releases meanwhile is either called in full or skipped.
#ifndef SESSION_DELEGATECALL_H
#define SESSION_DELEGATECALL_H

#include <memory>
#include <string>

#include "session/SessionDelegate.h"
#include "session/SessionManagerRef.h"
#include "session/SessionState.h"
#include "thread/Runnable.h"
#include "thread/nacl/Dispatcher.h"
#include "thread/task/WeakPtrFunctionCall.h"
#include "util/Exception.h"
#include "util/Uncopyable.h"

namespace viewer {

class Cursor;
class SessionLifecycleDelegate;
class SessionLogDelegate;
class SessionStateDelegate;
class SessionFrameBufferDelegate;
class SessionClipboardDelegate;
class SessionCursorDelegate;

class DelegateCall : public util::Uncopyable {
 public:
  using Call = std::shared_ptr<thread::Runnable>;

  // onDelegateAdded, for a delegate of any kind.
  template <class D>
  static Call delegateAdded(const std::weak_ptr<D>& delegate, const WeakSessionManager& manager,
                            int handle) {
    return thread::makeWeakRunnableFunction(delegate, &SessionDelegate::onDelegateAdded, manager,
                                            handle);
  }

  static Call sessionStarted(const std::weak_ptr<SessionLifecycleDelegate>& delegate,
                             const WeakSessionManager& manager, int handle);
  static Call sessionStopped(const std::weak_ptr<SessionLifecycleDelegate>& delegate,
                             const WeakSessionManager& manager, int handle);
  // The level is kept as an int and passed on as unsigned.
  static Call log(const std::weak_ptr<SessionLogDelegate>& delegate,
                  const WeakSessionManager& manager, int handle, const std::string& category,
                  int level, const std::string& text);
  static Call stateChanged(const std::weak_ptr<SessionStateDelegate>& delegate,
                           const WeakSessionManager& manager, int handle, SessionState state);
  // The sizes are kept as given and narrowed to 16 bits when the call runs.
  static Call sizeChange(const std::weak_ptr<SessionFrameBufferDelegate>& delegate,
                         const WeakSessionManager& manager, int handle, unsigned int width,
                         unsigned int height);
  static Call regionUpdate(const std::weak_ptr<SessionFrameBufferDelegate>& delegate,
                           const WeakSessionManager& manager, int handle, short x, short y,
                           short width, short height);
  static Call serverClipboardChange(const std::weak_ptr<SessionClipboardDelegate>& delegate,
                                    const WeakSessionManager& manager, int handle,
                                    const std::string& text);
  static Call cursorUpdate(const std::weak_ptr<SessionCursorDelegate>& delegate,
                           const WeakSessionManager& manager, int handle,
                           const std::shared_ptr<Cursor>& cursor);

  // Delivers `call` to `delegate`, as described above.
  template <class D>
  static void runTask(const std::weak_ptr<D>& delegate, const Call& call,
                      thread::Dispatcher& dispatcher) {
    const std::shared_ptr<D> target = delegate.lock();
    if (!target) return;
    switch (target->getCallbackThread()) {
      case SessionDelegate::MainThread:
        dispatcher.dispatch(call);
        return;
      case SessionDelegate::SessionThread:
        if (!call) throw util::Exception(__FILE__, __LINE__, "runTask");
        call->run();
        return;
    }
    throw util::Exception(__FILE__, __LINE__, "runTask");
  }
};

}  // namespace viewer

#endif  // SESSION_DELEGATECALL_H
