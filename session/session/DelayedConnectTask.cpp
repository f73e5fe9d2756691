/*
 * Holds the manager weakly and a handle; on run it asks the manager, if still alive, to connect
 * that handle.
 */
#include "session/DelayedConnectTask.h"

#include <utility>

namespace viewer {

DelayedConnectTask::DelayedConnectTask(std::weak_ptr<ISessionManager> manager,
                                       SessionHandle handle)
    : mManager(std::move(manager)), mHandle(handle) {}

void DelayedConnectTask::run() {
  if (const std::shared_ptr<ISessionManager> manager = mManager.lock()) manager->connect(mHandle);
}

}  // namespace viewer
