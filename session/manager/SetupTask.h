// The first task on a new session's queue: it installs the session as the
// runner's argument (which every later task receives) and runs the session's
// setup. The session manager runs it and waits (runTaskAndWait) before it
// registers the session, so nothing reaches the session before it.
//
// Holds the session strongly: the session lives at least as long as any
// copy of this task, the one kept in the queue's slot included.
#ifndef MANAGER_SETUPTASK_H
#define MANAGER_SETUPTASK_H

#include <memory>
#include <string>

#include "session/SessionTask.h"

namespace viewer {

class SetupTask : public SessionTask {
 public:
  explicit SetupTask(std::shared_ptr<ISession> session);

  std::string getTypeName() const override;
  // Replaces the argument with the session (the previous one loses a
  // reference), then calls setup. When setup throws, the argument is emptied
  // again and the exception passes on (ending the session thread).
  void run(SessionTaskArgument& session) override;

 private:
  std::shared_ptr<ISession> mSession;
};

}  // namespace viewer

#endif  // MANAGER_SETUPTASK_H
