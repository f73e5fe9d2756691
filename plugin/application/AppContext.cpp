#include "application/AppContext.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "common/AssertionFailureException.h"
#include "util/Log.h"

namespace nacl {

AppContext::AppContext(const pp::InstanceHandle& instance, MessageSender* sender)
    : AppContext(instance, sender, viewer::SessionManager::Options()) {}

AppContext::AppContext(const pp::InstanceHandle& instance, MessageSender* sender,
                       const viewer::SessionManager::Options& options)
    : mSessionManager(viewer::SessionManager::create(instance.pp_instance(), options)),
      mGraphicsContextManager(instance),
      mLogger(sender, Logger::kCapacity, Logger::kDelayMs) {}

AppContext::~AppContext() {
  mSessionContexts.clear();
  // A session thread may hold a passing reference to the manager (a getter
  // of its own, its end): the manager then ends on a thread of its own. Its
  // sessions' threads may still call what this context owns until it has,
  // so this waits for its end whichever thread runs it.
  const std::shared_ptr<viewer::EndNotice> end = mSessionManager->getEndNotice();
  mSessionManager.reset();
  try {
    end->await();
  } catch (const std::exception& e) {
    util::writeLogLine(util::kTagApplication, util::kLevelError, __FILE__, __LINE__,
                       "~AppContext", e.what());
  }
  // Every session thread has ended: what they left goes while the painter
  // it may need is still here.
  releaseLeftovers();
}

void AppContext::releaseOnMainThread(std::shared_ptr<void> object) {
  std::lock_guard<std::mutex> hold(mLeftoversMutex);
  mLeftovers.push_back(std::move(object));
}

void AppContext::releaseLeftovers() {
  std::vector<std::shared_ptr<void>> leftovers;
  {
    std::lock_guard<std::mutex> hold(mLeftoversMutex);
    leftovers.swap(mLeftovers);
  }
}

void AppContext::addSessionContext(const std::shared_ptr<SessionContext>& context) {
  if (!context) {
    // The engine's error-line form (qov::makeLogFormat("%s")) with the
    // application's tag.
    std::fprintf(stderr, "%s: %s: %s: %d: %s: %s\n", util::kTagApplication, util::kLevelError,
                 qov::fileNameFromPath(__FILE__), __LINE__, "addSessionContext",
                 "Assertion Failure");
    throw qov::AssertionFailureException(__FILE__, __LINE__, "addSessionContext");
  }
  mSessionContexts.push_back(context);
  std::stable_sort(mSessionContexts.begin(), mSessionContexts.end(),
                   [](const std::shared_ptr<SessionContext>& a,
                      const std::shared_ptr<SessionContext>& b) {
                     return a->getHandle() < b->getHandle();
                   });
}

void AppContext::removeSessionContext(int handle) {
  // Taken out first and released after the list is whole again: a
  // context's destruction calls into the session manager.
  std::vector<std::shared_ptr<SessionContext>> removed;
  auto keep = std::stable_partition(mSessionContexts.begin(), mSessionContexts.end(),
                                    [handle](const std::shared_ptr<SessionContext>& context) {
                                      return context->getHandle() != handle;
                                    });
  removed.assign(keep, mSessionContexts.end());
  mSessionContexts.erase(keep, mSessionContexts.end());
}

std::shared_ptr<SessionContext> AppContext::findSessionContext(int handle) const {
  for (const auto& context : mSessionContexts) {
    if (context->getHandle() == handle) return context;
  }
  return nullptr;
}

std::vector<int> AppContext::getSessionContextHandles() const {
  std::vector<int> handles;
  for (const auto& context : mSessionContexts) handles.push_back(context->getHandle());
  return handles;
}

}  // namespace nacl
