/*
 * Defines the non-template builders. Each binds one member function of its delegate kind through
 * makeWeakRunnableFunction, with the manager and handle placed first. The full delegate headers
 * are included here because forming those member pointers needs complete types, which the header
 * only forward-declares. runTask, in the header, decides where each built call runs.
 */
#include "session/DelegateCall.h"

#include "session/SessionClipboardDelegate.h"
#include "session/SessionCursorDelegate.h"
#include "session/SessionFrameBufferDelegate.h"
#include "session/SessionLifecycleDelegate.h"
#include "session/SessionLogDelegate.h"
#include "session/SessionStateDelegate.h"

namespace viewer {

DelegateCall::Call DelegateCall::sessionStarted(
    const std::weak_ptr<SessionLifecycleDelegate>& delegate, const WeakSessionManager& manager,
    int handle) {
  // onSessionStarted and onSessionStopped take nothing beyond manager and handle, so these two
  // builders differ only in the member pointer.
  return thread::makeWeakRunnableFunction(delegate, &SessionLifecycleDelegate::onSessionStarted,
                                          manager, handle);
}

DelegateCall::Call DelegateCall::sessionStopped(
    const std::weak_ptr<SessionLifecycleDelegate>& delegate, const WeakSessionManager& manager,
    int handle) {
  return thread::makeWeakRunnableFunction(delegate, &SessionLifecycleDelegate::onSessionStopped,
                                          manager, handle);
}

DelegateCall::Call DelegateCall::log(const std::weak_ptr<SessionLogDelegate>& delegate,
                                     const WeakSessionManager& manager, int handle,
                                     const std::string& category, int level,
                                     const std::string& text) {
  // Category, level and text follow the handle in the order onLog receives them.
  return thread::makeWeakRunnableFunction(delegate, &SessionLogDelegate::onLog, manager, handle,
                                          category, level, text);
}

DelegateCall::Call DelegateCall::stateChanged(const std::weak_ptr<SessionStateDelegate>& delegate,
                                              const WeakSessionManager& manager, int handle,
                                              SessionState state) {
  return thread::makeWeakRunnableFunction(delegate, &SessionStateDelegate::onStateChanged, manager,
                                          handle, state);
}

DelegateCall::Call DelegateCall::sizeChange(
    const std::weak_ptr<SessionFrameBufferDelegate>& delegate, const WeakSessionManager& manager,
    int handle, unsigned int width, unsigned int height) {
  // Width and height are bound here without any range check.
  return thread::makeWeakRunnableFunction(delegate, &SessionFrameBufferDelegate::onSizeChange,
                                          manager, handle, width, height);
}

DelegateCall::Call DelegateCall::regionUpdate(
    const std::weak_ptr<SessionFrameBufferDelegate>& delegate, const WeakSessionManager& manager,
    int handle, short x, short y, short width, short height) {
  // Receives the same short values that the session's regionUpdate handler takes.
  return thread::makeWeakRunnableFunction(delegate, &SessionFrameBufferDelegate::onRegionUpdate,
                                          manager, handle, x, y, width, height);
}

DelegateCall::Call DelegateCall::serverClipboardChange(
    const std::weak_ptr<SessionClipboardDelegate>& delegate, const WeakSessionManager& manager,
    int handle, const std::string& text) {
  return thread::makeWeakRunnableFunction(
      delegate, &SessionClipboardDelegate::onServerClipboardChange, manager, handle, text);
}

DelegateCall::Call DelegateCall::cursorUpdate(const std::weak_ptr<SessionCursorDelegate>& delegate,
                                              const WeakSessionManager& manager, int handle,
                                              const std::shared_ptr<Cursor>& cursor) {
  // The cursor arrives as a shared pointer, so the calls built for every cursor delegate can refer
  // to one Cursor, which is not changed after construction.
  return thread::makeWeakRunnableFunction(delegate, &SessionCursorDelegate::onCursorUpdate,
                                          manager, handle, cursor);
}

}  // namespace viewer
