/*
 * launch queues the task on the owner's delayed scheduler. run later asks the engine for a key
 * there and passes the result, possibly empty, back to the owner with the handle.
 */
#include "session/delegates/GenerateRSAKeyTask.h"

#include <utility>

#include "sdk/ViewerSDK.h"
#include "util/WipedString.h"

namespace viewer {

void GenerateRSAKeyTask::launch(const std::shared_ptr<ISessionOwner>& owner,
                                SessionHandle handle) {
  if (!owner) return;
  // A delay of 0 runs it as soon as the delayed-task thread reaches it.
  owner->scheduleDelayed(std::make_shared<GenerateRSAKeyTask>(handle, owner->getViewerSDK(), owner),
                         0);
}

GenerateRSAKeyTask::GenerateRSAKeyTask(SessionHandle handle, std::weak_ptr<ViewerSDK> viewerSDK,
                                       std::weak_ptr<ISessionOwner> owner)
    : mHandle(handle), mViewerSDK(std::move(viewerSDK)), mOwner(std::move(owner)) {}

void GenerateRSAKeyTask::run() {
  const auto owner = mOwner.lock();
  if (!owner) return;
  util::WipedString key;
  // With the engine table gone the key stays empty, but it is still handed over.
  if (const auto sdk = mViewerSDK.lock()) key = sdk->generateRSAKeys(ViewerSDK::getDefaultRSAKeyBits());
  owner->provideRSAKey(key, mHandle);
}

}  // namespace viewer
