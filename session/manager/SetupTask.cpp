#include "manager/SetupTask.h"

#include <utility>

namespace viewer {

SetupTask::SetupTask(std::shared_ptr<ISession> session) : mSession(std::move(session)) {}

std::string SetupTask::getTypeName() const { return "SetupTask"; }

void SetupTask::run(SessionTaskArgument& session) {
  session = mSession;
  if (!session) return;
  try {
    session->setup();
  } catch (...) {
    // The thread ends with the exception: it must not keep the session (and
    // through it, its own executor) alive.
    session.reset();
    throw;
  }
}

}  // namespace viewer
