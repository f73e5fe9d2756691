/*
 * Connects the browser's entry points to the application. The constructors choose the adaptor
 * factory and build the application manager and message handler. Init installs the crash handler
 * and registers the page requests. View changes, input events and string messages are each passed
 * on inside NACL_GUARD_ENTRY, so no exception leaves an entry point.
 */
#include "instance/ViewerInstance.h"

#include <exception>

#include "app/ConnectRequestHandler.h"
#include "instance/CrashReport.h"
#include "irt/CrashHandler.h"
#include "messages/EntryGuard.h"
#include "pp/InstanceHandle.h"
#include "pp/Var.h"
#include "requests/ISessionManager.h"
#include "requests/SessionManagerRequests.h"
#include "util/Exception.h"
#include "util/Log.h"

namespace nacl {

ViewerInstance::ViewerInstance(PP_Instance instance)
    : ViewerInstance(instance, InstanceOptions()) {}

// An empty factory in options falls back to createSessionManagerAdaptor; mAdaptorFactory is
// declared before mAppManager, so it is set first.
ViewerInstance::ViewerInstance(PP_Instance instance, const InstanceOptions& options)
    : SocketManagerProvider(instance),
      mAdaptorFactory(options.adaptorFactory ? options.adaptorFactory
                                             : InstanceOptions::AdaptorFactory(
                                                   &createSessionManagerAdaptor)),
      mAppManager(pp::InstanceHandle(instance), this, options.sessionManager),
      mMessageHandler(this) {}

ViewerInstance::~ViewerInstance() = default;

bool ViewerInstance::Init(std::uint32_t, const char*[], const char*[]) {
  try {
    throw std::exception();
  } catch (const std::exception&) {
    util::writeLogLine(util::kTagApplication, util::kLevelLog, __FILE__, __LINE__, "Init",
                       "Chromium issue 280542 workaround.");
  }
  // The steps run in order: crash handler, then "connect", then the session requests over the
  // adaptor; a throw at any step skips the rest, and Init answers false.
  return NACL_GUARD_ENTRY([&] {
    if (!irt::installCrashHandler(&writeCrashReport)) {
      throw util::Exception(__FILE__, __LINE__, "installCrashHandler");
    }
    mMessageHandler.addRequestHandler(ConnectRequestHandler::create(&mAppManager));
    // mAppManager serves both as the session provider and as the manager provider.
    std::shared_ptr<ISessionManager> adaptor =
        mAdaptorFactory(&mAppManager, &mAppManager, &mAppManager.getLogger());
    if (!adaptor) throw util::Exception(__FILE__, __LINE__, "createSessionManagerAdaptor");
    registerSessionManagerRequests(mMessageHandler, adaptor);
    mInputEventDispatcher.requestInputEvents(*this);
  });
}

void ViewerInstance::DidChangeView(const pp::View& view) {
  NACL_GUARD_ENTRY([&] { mAppManager.onViewChange(pp::InstanceHandle(pp_instance()), view); });
}

bool ViewerInstance::HandleInputEvent(const pp::InputEvent& event) {
  bool handled = false;
  NACL_GUARD_ENTRY([&] { handled = mInputEventDispatcher.dispatchInputEvent(event); });
  return handled;
}

void ViewerInstance::HandleMessage(const pp::Var& message) {
  // A message that is not a string is dropped before the guard, with no line written.
  if (!message.is_string()) return;
  NACL_GUARD_ENTRY([&] { mMessageHandler.handleMessage(message.AsString()); });
}

void ViewerInstance::postMessage(const std::string& text) { PostMessage(pp::Var(text)); }

}  // namespace nacl
