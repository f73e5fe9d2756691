// nacl::AppManager: the application's centre for one plug-in instance. It
// answers "connect" by creating a session and everything that joins it to
// the page (providers, delegates, frame buffer, one session context), turns
// frame-buffer size and region reports into "onSizeChanged" and
// "onRegionUpdated", passes view changes to the painter, drops a session's
// context when the session ends, and gives the page-request layer the
// current session handle and the session manager.
//
// A "connect" whose session cannot be created changes nothing (the previous
// session, the current handle and the contexts stay), writes one line and
// sends the page one "onLog". A session a later "connect" replaced keeps
// its context until it ends, but sends the page nothing except its log
// lines (SessionGate).
//
// Main thread only; no lock. The message sender is not owned and outlives
// the manager.
#ifndef APPLICATION_APPMANAGER_H
#define APPLICATION_APPMANAGER_H

#include <memory>

#include "app/Connector.h"
#include "application/AppContext.h"
#include "delegates/FrameBufferRegionUpdateListener.h"
#include "delegates/FrameBufferSizeListener.h"
#include "events/KeyEventSender.h"
#include "events/PointerEventSender.h"
#include "framebuffer/ViewListener.h"
#include "messages/JsonPoster.h"
#include "requests/SessionManagerProvider.h"
#include "requests/SessionProvider.h"
#include "sessiondelegates/DisconnectListener.h"
#include "util/Uncopyable.h"

namespace nacl {

class MessageSender;
class SessionGate;

class AppManager : public FrameBufferSizeListener,
                   public FrameBufferRegionUpdateListener,
                   public ViewListener,
                   public Connector,
                   public DisconnectListener,
                   public KeyEventSender,
                   public PointerEventSender,
                   public SessionProvider,
                   public SessionManagerProvider,
                   public util::Uncopyable {
 public:
  AppManager(const pp::InstanceHandle& instance, MessageSender* sender);
  // The same with the session manager's seams.
  AppManager(const pp::InstanceHandle& instance, MessageSender* sender,
             const viewer::SessionManager::Options& options);
  // Destroys the context (sessions stopped and joined), then the sender.
  ~AppManager() override;

  // "onSizeChanged" [width, height], unless a side is 0.
  void onFrameBufferSizeChange(const pp::Size& size) override;
  // "onRegionUpdated" [x, y, width, height], each as a signed 16-bit number.
  void onFrameBufferRegionUpdate(int x, int y, int width, int height) override;
  void onViewChange(const pp::InstanceHandle& instance, const pp::View& view) override;

  // Creates the session and its context, makes it current and releases the
  // previous one. Sends the page nothing (but one "onLog" on failure);
  // throws nothing.
  void connect(const ConnectParams& params) override;
  // A session ended: its context goes, current or not; the current handle
  // keeps its value. util::Assertion ("onDisconnected") for handle 0.
  void onDisconnected(int handle) override;

  // Key down (2) as press, key up (1) as release, to every session.
  void sendKeyEvent(int type, uint32_t keysym) override;
  void sendCharacter(int character) override;
  void sendPointerEvent(const viewer::PointerEvent& event) override;

  int getSessionHandle() override { return mContext.getSessionHandle(); }
  std::shared_ptr<viewer::SessionManager> getSessionManager() override {
    return mContext.getSessionManager();
  }
  Logger& getLogger() { return mContext.getLogger(); }
  AppContext& getAppContext() { return mContext; }

  // The context of `handle`: its frame buffer, delegates (the session's
  // state delegate, then the frame-buffer delegate in its state role) and
  // the providers given. Delegates send through `gate`, sharing it.
  // util::Assertion ("createSessionContext") when no context results.
  std::shared_ptr<SessionContext> createSessionContext(
      int handle, const std::shared_ptr<viewer::SessionCommandStringProvider>& commandString,
      const std::shared_ptr<viewer::SessionMetaDataProvider>& metaData,
      const std::shared_ptr<viewer::SessionKeyProvider>& key,
      const std::shared_ptr<viewer::SessionQualityProvider>& quality,
      const std::shared_ptr<SessionGate>& gate);

 private:
  // The context of the new session `handle` (steps 5 to 9 of connect).
  std::shared_ptr<SessionContext> buildSessionContext(int handle, const ConnectParams& params);
  // Steps 11 to 13: the bearer and parameters for all, the parts for it.
  void handOver(viewer::SessionManager& manager, const SessionContext& context);
  // One line is written by the caller; this tells the page.
  void reportConnectFailure(const char* what);

  MessageSender* const mSender;
  CallbackSender mCallbackSender;
  AppContext mContext;
};

}  // namespace nacl

#endif  // APPLICATION_APPMANAGER_H
