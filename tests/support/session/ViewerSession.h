// support::ViewerSession: one engine viewer (qovviewersdk::QovViewerImplUNIX,
// with its real viewer thread and SDK connection) driven the way an
// application drives it: the callbacks of a support::TestApplication over
// an ArrayFrameBuffer, the PIPE bearer (and, when asked, NACL_TCP)
// registered, the test client key in "RSAKeys", and a SessionClock as the
// viewer thread's clock, so time-outs are tested by moving it.
//
//   support::PipeServer server(config, dialect, support::PipeServer::handshakeThen());
//   support::ViewerSession session;
//   ASSERT_EQ(session.start(server.commandString()), 0);
//   ASSERT_TRUE(session.waitEnded());
//   EXPECT_EQ(session.error(), 9);
//
// Set parameters, security types and actions before start(). The
// destructor resets the viewer, waits for its thread and destroys it.
// Made and destroyed on the test's thread.
#ifndef SUPPORT_SESSION_VIEWERSESSION_H
#define SUPPORT_SESSION_VIEWERSESSION_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QovViewerSDK.h"
#include "support/session/SessionClock.h"
#include "support/viewersdk/ArrayFrameBuffer.h"
#include "support/viewersdk/TestApplication.h"

class QovViewerImplBase;

namespace qovviewersdk {
class QovViewerImplUNIX;
class SDKConnection;
}  // namespace qovviewersdk

namespace support {

class ViewerSession {
 public:
  struct Options {
    // Callback slots the application supplies.
    uint32_t slots = TestApplication::kAllSlots;
    int width = 640;
    int height = 480;
    // The test client key in "RSAKeys".
    bool clientKey = true;
    // The "Log" parameter: every line reaches the log callback.
    const char* log = "*:100";
    // Answer the server-identity question with "accepted" from inside the
    // callback (as a queued answer).
    bool acceptServer = true;

    // The defaults with a `width` x `height` frame buffer.
    static Options sized(int width, int height);
  };

  ViewerSession();
  explicit ViewerSession(const Options& options);
  ~ViewerSession();

  ViewerSession(const ViewerSession&) = delete;
  ViewerSession& operator=(const ViewerSession&) = delete;

  qovviewersdk::QovViewerImplUNIX& viewer() { return *viewer_; }
  QovViewer handle();
  TestApplication& app() { return app_; }
  ArrayFrameBuffer& frameBuffer() { return frameBuffer_; }
  SessionClock& clock() { return clock_; }

  // Sets a parameter by name as the application does (on the viewer
  // thread while one runs); false when refused.
  bool set(const char* name, const char* value);
  // The viewer's security types, in order.
  void setSecurityTypes(const std::vector<int32_t>& types);
  // Starts a session with validation (QovViewerConnect's way).
  QovViewerError start(const std::string& commandString);
  // Waits for the error callback; false on time-out.
  bool waitEnded(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the session progress 0xF000 (input allowed).
  bool waitEstablished(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The error of the first error callback; -1 before it.
  int error() const;
  // Resets the session as the application does and waits for its end;
  // answers error() (QovViewerErrorReset when the reset ended it).
  int resetAndWait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // "name args" of every callback but the log and the lock callbacks, in
  // order.
  std::vector<std::string> outline() const;

  // A text property as the application reads it (on the viewer thread
  // while one runs); "<null>" for none.
  std::string property(QovViewerProperty key);
  int32_t integerProperty(QovViewerProperty key);

  // Runs `f` on the viewer thread as a control message (kind 1) and waits
  // for it; what it throws ends the session there. At once on this thread
  // when no session runs.
  void runOnViewer(const std::function<void(QovViewerImplBase&)>& f);
  // The session's connection (null without one); on the viewer thread.
  static qovviewersdk::SDKConnection* connectionOf(QovViewerImplBase& viewer);

 private:
  ArrayFrameBuffer frameBuffer_;
  TestApplication app_;
  SessionClock clock_;
  qovviewersdk::QovViewerImplUNIX* viewer_;
};

// Polls `done` every millisecond until it holds; false on time-out.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace support

#endif  // SUPPORT_SESSION_VIEWERSESSION_H
