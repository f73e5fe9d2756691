/*
 * Builds a session's context from its params, refusing any bundle that breaks its invariants, and
 * on destruction closes the gate and then detaches the parts from the manager. Detaching goes
 * through a locked copy of the weak manager reference. It first checks that the handle is still
 * one of the manager's sessions, then issues the removals inside guardEntry.
 */
#include "application/SessionContext.h"

#include <algorithm>

#include "application/SessionGate.h"
#include "manager/SessionManager.h"
#include "messages/EntryGuard.h"
#include "util/Assertion.h"
#include "util/Log.h"

namespace nacl {

std::shared_ptr<SessionContext> SessionContext::create(const viewer::WeakSessionManager& manager,
                                                       const SessionContextParams& params) {
  // make_shared allocates the object and its count together; an Assertion from the constructor
  // passes straight to the caller.
  return std::make_shared<SessionContext>(manager, params);
}

SessionContext::SessionContext(const viewer::WeakSessionManager& manager,
                               const SessionContextParams& params)
    : mGate(params.gate),
      mHandle(params.handle),
      mFrameBuffer(params.frameBuffer),
      mFrameBufferDelegate(params.frameBufferDelegate),
      mLogDelegate(params.logDelegate),
      mClipboardDelegate(params.clipboardDelegate),
      mStateDelegates(params.stateDelegates),
      mCommandStringProvider(params.commandStringProvider),
      mMetaDataProvider(params.metaDataProvider),
      mKeyProvider(params.keyProvider),
      mQualityProvider(params.qualityProvider),
      mManager(manager) {
  // valid starts from the scalar and single-pointer checks; the loop below folds in each state
  // delegate.
  bool valid = mHandle != 0 && mFrameBuffer && mFrameBufferDelegate && mLogDelegate &&
               !mStateDelegates.empty() && mCommandStringProvider && mMetaDataProvider &&
               mKeyProvider && mQualityProvider;
  // Once valid is false, the loop stops testing. A single empty entry, such as the second of two,
  // makes the whole bundle fail.
  for (const auto& delegate : mStateDelegates) valid = valid && delegate != nullptr;
  // The destructor does not run for a throw here, so no gate is closed and nothing is detached;
  // the members already built are released.
  if (!valid) throw util::Assertion(__FILE__, __LINE__, "SessionContext");
}

SessionContext::~SessionContext() {
  // First: a part still held elsewhere (a session thread calling it) may be
  // called later, and must then pass nothing.
  if (mGate) mGate->close();
  detach();
}

void SessionContext::detach() noexcept {
  // lock gives an empty pointer once the manager is gone. The shared copy keeps the manager alive
  // through every removal below.
  const std::shared_ptr<viewer::SessionManager> manager = mManager.lock();
  if (!manager) {
    // Outlived its manager: the session has gone with it; nothing to detach.
    util::writeLogLine(util::kTagApplication, util::kLevelError, __FILE__, __LINE__,
                       "~SessionContext", "session manager gone");
    return;
  }
  guardEntry(__FILE__, __LINE__, "~SessionContext", [&] {
    // A session whose record has gone already has nothing left to detach.
    const std::vector<int> handles = manager->getSessionHandles();
    if (std::find(handles.begin(), handles.end(), mHandle) == handles.end()) return;
    manager->removeDelegate(std::weak_ptr<viewer::SessionFrameBufferDelegate>(mFrameBufferDelegate),
                            mHandle);
    manager->removeDelegate(std::weak_ptr<viewer::SessionLogDelegate>(mLogDelegate), mHandle);
    for (const auto& delegate : mStateDelegates) {
      manager->removeDelegate(std::weak_ptr<viewer::SessionStateDelegate>(delegate), mHandle);
    }
    manager->setFrameBuffer(std::shared_ptr<viewer::ViewerFrameBuffer>(), mHandle);
  });
}

std::vector<std::weak_ptr<viewer::SessionStateDelegate>> SessionContext::getStateDelegates()
    const {
  // Each owned pointer is turned into a weak one, in vector order, so callers of this getter never
  // share ownership of the delegates.
  return std::vector<std::weak_ptr<viewer::SessionStateDelegate>>(mStateDelegates.begin(),
                                                                  mStateDelegates.end());
}

}  // namespace nacl
