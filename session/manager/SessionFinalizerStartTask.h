// The first task on the session manager's own queue: it gives the manager
// thread's runner its argument, the manager's weak reference to itself, so
// that every later manager task can reach the manager. The manager's start
// runs it and waits.
#ifndef MANAGER_SESSIONFINALIZERSTARTTASK_H
#define MANAGER_SESSIONFINALIZERSTARTTASK_H

#include <string>

#include "manager/ManagerTaskArgument.h"

namespace viewer {

class SessionFinalizerStartTask : public ManagerTask {
 public:
  explicit SessionFinalizerStartTask(ManagerTaskArgument manager);

  std::string getTypeName() const override;
  // A weak-pointer assignment; cannot fail.
  void run(ManagerTaskArgument& manager) override;

 private:
  ManagerTaskArgument mManager;
};

}  // namespace viewer

#endif  // MANAGER_SESSIONFINALIZERSTARTTASK_H
