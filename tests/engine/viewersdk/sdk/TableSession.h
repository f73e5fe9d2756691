// TableSession: an engine viewer driven through the function table alone,
// the way an application drives it: QovViewerSDKInitialize, a viewer made
// with the callbacks of a support::TestApplication over an ArrayFrameBuffer,
// the PIPE bearer (and NACL_TCP with a browser host, when asked) registered
// through the table, the test client key set as "RSAKeys", and the
// application's answers (identity, credentials, passphrase) given through
// the table from inside the callbacks. The one step outside the table is
// the viewer thread's clock: a support::SessionClock, so time-outs are
// tested by moving it.
//
// Made and destroyed on the test's thread; the destructor destroys the
// viewer through the table.
#ifndef TESTS_VIEWERSDK_SDK_TABLESESSION_H
#define TESTS_VIEWERSDK_SDK_TABLESESSION_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QovViewerSDK.h"
#include "rfbserver/ServerSession4.h"
#include "support/session/SessionClock.h"
#include "support/viewersdk/ArrayFrameBuffer.h"
#include "support/viewersdk/TestApplication.h"

namespace rfbclient {
class BrowserHost;
}

namespace tablesession {

class TableSession {
 public:
  struct Options {
    int width = 320;
    int height = 200;
    bool clientKey = true;
    // The identity question is answered "accepted" (else "rejected").
    bool acceptServer = true;
    // Credentials given when asked; cancelled when `cancelCredentials`.
    std::string user = "user";
    std::string password = "secret";
    bool cancelCredentials = false;
    // The passphrase verdict given when asked.
    bool passphraseValid = true;
    // Also register NACL_TCP, with a browser host as its native context.
    bool tcp = false;
    // The viewer thread's clock is a SessionClock (else the system's).
    bool testClock = true;

    // The defaults with a `width` x `height` frame buffer.
    static Options sized(int width, int height);
  };

  TableSession();
  explicit TableSession(const Options& options);
  ~TableSession();

  TableSession(const TableSession&) = delete;
  TableSession& operator=(const TableSession&) = delete;

  const QovViewerSDK& sdk() const { return sdk_; }
  QovViewer handle() const { return viewer_; }
  support::TestApplication& app() { return app_; }
  ArrayFrameBuffer& frameBuffer() { return frameBuffer_; }
  support::SessionClock& clock() { return clock_; }

  // Destroys the viewer through the table now (the destructor then does
  // nothing more with it).
  void destroy();

  // Through the table: true when accepted.
  bool set(const char* name, const char* value);
  QovViewerError setSecurityTypes(const std::vector<int32_t>& types);
  QovViewerError start(const std::string& commandString);
  int32_t property(QovViewerProperty key);
  // "(null)" for none.
  std::string propertyString(QovViewerProperty key);

  // Waits for the n-th error callback (a session's end); false on time-out.
  bool waitEnded(size_t n = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the n-th session progress 0xF000.
  bool waitEstablished(size_t n = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for at least n update-end callbacks.
  bool waitUpdates(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The error of the n-th error callback (from 1); -1 before it.
  int error(size_t n = 1) const;

  // The frame buffer's pixel (x, y) as 0xRRGGBB.
  uint32_t pixel(int x, int y);

 private:
  ArrayFrameBuffer frameBuffer_;
  support::TestApplication app_;
  support::SessionClock clock_;
  std::unique_ptr<rfbclient::BrowserHost> browser_;
  QovViewerSDK sdk_;
  QovViewer viewer_;
};

// The common messages (types 0 to 6) a session received, in order, in
// either dialect.
std::vector<rfbserver::ClientMessage> commonMessages(const rfbserver::ServerSession4& session,
                                                     const rfbserver::MessageLog& log);

}  // namespace tablesession

#endif  // TESTS_VIEWERSDK_SDK_TABLESESSION_H
