// nacl::AppContext: the long-lived parts of the application for one plug-in
// instance: the session manager (the application's one strong reference),
// the painter, the current session handle, one session context per session
// the page created (kept sorted by handle), and the logger.
//
// Built with the instance: it creates and starts the session manager (whose
// threads run from then on), then the painter and the logger. Destruction
// lets go of the session contexts (each detaching from its session while the
// manager is alive), then of the manager, and waits until the manager's
// destruction (on this thread, or on one of its own when a session thread
// held the last reference) has disconnected, stopped and joined every
// session; then the logger and the painter go. So no engine viewer, bearer
// connection or session thread outlives the context.
//
// Main thread only. The message sender is not owned and outlives it.
#ifndef APPLICATION_APPCONTEXT_H
#define APPLICATION_APPCONTEXT_H

#include <memory>
#include <mutex>
#include <vector>

#include "application/SessionContext.h"
#include "framebuffer/GraphicsContextManager.h"
#include "logger/Logger.h"
#include "manager/SessionManager.h"
#include "pp/InstanceHandle.h"
#include "util/Uncopyable.h"

namespace nacl {

class MessageSender;

class AppContext : public util::Uncopyable {
 public:
  // The live session manager over the engine. Throws what
  // viewer::SessionManager::create throws.
  AppContext(const pp::InstanceHandle& instance, MessageSender* sender);
  // The same with the session manager's seams (fake sessions, engine, clock).
  AppContext(const pp::InstanceHandle& instance, MessageSender* sender,
             const viewer::SessionManager::Options& options);
  ~AppContext() override;

  std::shared_ptr<viewer::SessionManager> getSessionManager() const { return mSessionManager; }
  ViewListener& getViewListener() { return mGraphicsContextManager; }
  FrameBufferRenderer& getFrameBufferRenderer() { return mGraphicsContextManager; }
  Logger& getLogger() { return mLogger; }

  int getSessionHandle() const { return mSessionHandle; }
  void setSessionHandle(int handle) { mSessionHandle = handle; }

  // Appends `context` and sorts by handle. An empty pointer writes one
  // error line and throws qov::AssertionFailureException.
  void addSessionContext(const std::shared_ptr<SessionContext>& context);
  // Removes every context of `handle` (none: nothing changes).
  void removeSessionContext(int handle);
  // The first context of `handle`, or empty.
  std::shared_ptr<SessionContext> findSessionContext(int handle) const;
  // The handles of the contexts, in list order.
  std::vector<int> getSessionContextHandles() const;

  // Any thread: keeps `object`, whose destruction must run on the main
  // thread, until the main thread releases what was kept (next call below,
  // or the context's destruction once every session thread has ended).
  void releaseOnMainThread(std::shared_ptr<void> object);
  // Main thread: destroys what was kept.
  void releaseLeftovers();

 private:
  std::shared_ptr<viewer::SessionManager> mSessionManager;
  GraphicsContextManager mGraphicsContextManager;
  int mSessionHandle = 0;
  std::vector<std::shared_ptr<SessionContext>> mSessionContexts;
  Logger mLogger;
  std::mutex mLeftoversMutex;
  std::vector<std::shared_ptr<void>> mLeftovers;  // guarded by mLeftoversMutex
};

}  // namespace nacl

#endif  // APPLICATION_APPCONTEXT_H
