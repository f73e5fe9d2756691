/*
 * Holds the manager's weak self-reference and, when run on the manager thread, copies it into the
 * runner's argument for every later manager task.
 */
#include "manager/SessionFinalizerStartTask.h"

#include <utility>

namespace viewer {

SessionFinalizerStartTask::SessionFinalizerStartTask(ManagerTaskArgument manager)
    : mManager(std::move(manager)) {}

std::string SessionFinalizerStartTask::getTypeName() const { return "SessionFinalizerStartTask"; }

void SessionFinalizerStartTask::run(ManagerTaskArgument& manager) { manager = mManager; }

}  // namespace viewer
