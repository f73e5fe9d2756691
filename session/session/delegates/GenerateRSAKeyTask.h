// viewer::GenerateRSAKeyTask: makes the client's RSA key pair for a session
// that has no stored key, on the session manager's delayed-task thread (the
// generation takes the engine a while; the session thread goes on), and
// hands the key text back to the session through the manager.
//
// Holds the manager side and the engine table weakly: a manager gone by
// then makes the run do nothing; an engine table gone gives an empty key,
// which the session refuses. The key text lives only in wiping strings.
#ifndef SESSION_DELEGATES_GENERATERSAKEYTASK_H
#define SESSION_DELEGATES_GENERATERSAKEYTASK_H

#include <memory>

#include "session/ISessionOwner.h"
#include "session/SessionHandle.h"
#include "thread/Runnable.h"
#include "util/Uncopyable.h"

namespace viewer {

class ViewerSDK;

class GenerateRSAKeyTask : public thread::Runnable, public util::Uncopyable {
 public:
  // On the session thread: schedules a task for `handle` with no delay;
  // nothing when `owner` is empty or its manager has gone.
  static void launch(const std::shared_ptr<ISessionOwner>& owner, SessionHandle handle);

  GenerateRSAKeyTask(SessionHandle handle, std::weak_ptr<ViewerSDK> viewerSDK,
                     std::weak_ptr<ISessionOwner> owner);

  // The delayed-task thread: a key of the engine's default size, handed to
  // the manager for the session.
  void run() override;

 private:
  const SessionHandle mHandle;
  const std::weak_ptr<ViewerSDK> mViewerSDK;
  const std::weak_ptr<ISessionOwner> mOwner;
};

}  // namespace viewer

#endif  // SESSION_DELEGATES_GENERATERSAKEYTASK_H
