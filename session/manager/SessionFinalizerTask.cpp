/*
 * Carries a session handle to the manager thread, where run locks the manager's weak pointer and
 * calls stop for that handle.
 */
#include "manager/SessionFinalizerTask.h"

#include <memory>

#include "manager/SessionManager.h"

namespace viewer {

SessionFinalizerTask::SessionFinalizerTask(SessionHandle handle) : mHandle(handle) {}

std::string SessionFinalizerTask::getTypeName() const { return "SessionFinalizerTask"; }

void SessionFinalizerTask::run(ManagerTaskArgument& manager) {
  const std::shared_ptr<SessionManager> target = manager.lock();
  if (target) target->stop(mHandle);
}

}  // namespace viewer
