// nacl::ViewerInstance: the plug-in's object for one embedding element and
// the root of everything the application owns: the application manager
// (sessions, "connect", painting, logging), the page-message handler with
// "connect" and the 22 session requests, and the input-event dispatcher.
// It is the one MessageSender through which every response and callback
// reaches the page, and through its socket-manager base it owns the socket
// manager the "NACL_TCP" bearer finds by the instance's handle.
//
// Built in order: the socket-manager base, the message-sender base, the
// application manager (whose context starts the session manager's
// threads), the message handler, the dispatcher; destroyed in reverse. So
// the application manager's destruction, which stops and joins every
// session, runs before the socket manager goes: no engine viewer or bearer
// connection is left to reach a freed socket.
//
// Nothing escapes a browser entry point: a failure is written as one line
// (Init then answers false; a page message is dropped). Only string page
// messages are read; the instance asks for no input events and answers
// every one as not handled.
//
// Every entry point runs on the browser's main thread.
#ifndef INSTANCE_VIEWERINSTANCE_H
#define INSTANCE_VIEWERINSTANCE_H

#include <cstdint>
#include <string>

#include "application/AppManager.h"
#include "bearers/nacl/SocketManagerProvider.h"
#include "events/InputEventDispatcher.h"
#include "instance/InstanceOptions.h"
#include "messages/MessageHandler.h"
#include "messages/MessageSender.h"

namespace nacl {

class ViewerInstance : public SocketManagerProvider, public MessageSender {
 public:
  // Throws what building the application manager throws (the session
  // manager could not start); what was built is destroyed again.
  explicit ViewerInstance(PP_Instance instance);
  ViewerInstance(PP_Instance instance, const InstanceOptions& options);
  ~ViewerInstance() override;

  // Registers "connect" and the 22 session requests; true, or false with
  // one line when a step fails.
  bool Init(std::uint32_t argc, const char* argn[], const char* argv[]) override;
  void DidChangeView(const pp::View& view) override;
  bool HandleInputEvent(const pp::InputEvent& event) override;
  void HandleMessage(const pp::Var& message) override;

  void postMessage(const std::string& text) override;

  // For tests.
  AppManager& getAppManager() { return mAppManager; }

 private:
  const InstanceOptions::AdaptorFactory mAdaptorFactory;
  AppManager mAppManager;
  MessageHandler mMessageHandler;
  InputEventDispatcher mInputEventDispatcher;
};

}  // namespace nacl

#endif  // INSTANCE_VIEWERINSTANCE_H
