// What the session manager's own task runner hands every task: a weak
// pointer to the manager, empty until the manager's start task puts it in.
#ifndef MANAGER_MANAGERTASKARGUMENT_H
#define MANAGER_MANAGERTASKARGUMENT_H

#include <memory>

#include "thread/task/Task.h"
#include "thread/task/TaskExecutor.h"

namespace viewer {

class SessionManager;

using ManagerTaskArgument = std::weak_ptr<SessionManager>;
using ManagerTask = thread::Task<ManagerTaskArgument>;
using ManagerTaskExecutor = thread::TaskExecutor<ManagerTaskArgument>;

}  // namespace viewer

#endif  // MANAGER_MANAGERTASKARGUMENT_H
