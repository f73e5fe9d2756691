// A session that has ended cannot stop and join its own thread, so it asks
// the manager to: this task carries its handle to the manager thread, where
// run stops the session (SessionManager::stop) and joins its thread. No
// thread ever joins itself.
#ifndef MANAGER_SESSIONFINALIZERTASK_H
#define MANAGER_SESSIONFINALIZERTASK_H

#include <string>

#include "manager/ManagerTaskArgument.h"
#include "session/SessionHandle.h"

namespace viewer {

class SessionFinalizerTask : public ManagerTask {
 public:
  explicit SessionFinalizerTask(SessionHandle handle);

  std::string getTypeName() const override;
  // Keeps the manager alive while it stops the session; a manager that has
  // gone makes it do nothing. What stop throws passes on.
  void run(ManagerTaskArgument& manager) override;

 private:
  SessionHandle mHandle;
};

}  // namespace viewer

#endif  // MANAGER_SESSIONFINALIZERTASK_H
