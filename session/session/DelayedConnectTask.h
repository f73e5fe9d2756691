// The reconnect attempt a session schedules on its delayed-task runner after
// losing its connection: when the wait is over it asks the session manager
// to connect the session of the stored handle.
//
// Holds the manager weakly: a manager that has gone by then makes the run do
// nothing. It checks no session state itself; the session's connect, run
// later on the session thread, does.
#ifndef SESSION_DELAYEDCONNECTTASK_H
#define SESSION_DELAYEDCONNECTTASK_H

#include <memory>

#include "session/ISessionManager.h"
#include "session/SessionHandle.h"
#include "thread/Runnable.h"
#include "util/Uncopyable.h"

namespace viewer {

class DelayedConnectTask : public thread::Runnable, public util::Uncopyable {
 public:
  DelayedConnectTask(std::weak_ptr<ISessionManager> manager, SessionHandle handle);

  // Runs on the delayed-task runner's thread.
  void run() override;

 private:
  const std::weak_ptr<ISessionManager> mManager;
  const SessionHandle mHandle;
};

}  // namespace viewer

#endif  // SESSION_DELAYEDCONNECTTASK_H
