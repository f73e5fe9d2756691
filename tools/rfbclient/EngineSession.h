// rfbclient::EngineSession: one run of rfb-client through the engine's
// function table alone. The engine connects over its "NACL_TCP" bearer
// (whose browser side a BrowserHost plays), answers the security questions
// through the table (the password from the environment or a file, the
// server's identity against the accepted list), draws the updates into this
// object's frame through the lock and unlock callbacks, and reports how the
// session ended through the error callback.
//
// The engine's bearer is wrapped in a CountingBearer, so the bytes the
// session moved are counted here, not estimated.
//
// The callbacks run on the viewer's thread and only record under the lock;
// run() waits on the caller's thread and makes every table call that is not
// an answer to a callback. The options outlive the session.
#ifndef RFBCLIENT_ENGINESESSION_H
#define RFBCLIENT_ENGINESESSION_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "QovViewerSDK.h"
#include "rfbclient/CountingBearer.h"
#include "rfbclient/ClientOptions.h"
#include "toolbase/RgbaImage.h"

namespace rfbclient {

using toolbase::RgbaImage;

class EngineSession {
 public:
  // What the session learnt, read after run().
  struct Report {
    int versionMajor = 0;
    int versionMinor = 0;
    int securityType = 0;
    std::string identity;
    std::string desktopName;
    int width = 0;
    int height = 0;
    QovPixelFormat serverFormat = {};
    int64_t updates = 0;
    int lastEncoding = 0;
    // The engine's estimate of the line's speed (bits per second), from
    // its timing of updates and pings: not a measured throughput.
    int64_t lineSpeed = 0;
    // Bytes the bearer moved, counted.
    int64_t bytesReceived = 0;
    int64_t bytesSent = 0;
    // From ServerInit to the last update's end (0 before both happened).
    double updateSeconds = 0;
    int64_t cutTexts = 0;
    std::string lastCutText;
    QovViewerError endError = QovViewerErrorNone;
    double seconds = 0;
  };
  // Called about four times a second while the session runs.
  typedef std::function<void(const EngineSession&)> ProgressCallback;

  explicit EngineSession(const ClientOptions& options);
  ~EngineSession();

  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  void setProgressCallback(ProgressCallback callback) { progress_ = std::move(callback); }

  // Connects and runs until the asked-for updates are in or the time is
  // up, then resets the viewer. Every failure is a std::runtime_error whose
  // what() is one line for the user.
  void run();

  const Report& report() const { return report_; }
  // The frame as the last update left it.
  RgbaImage frameImage() const;
  int64_t updates() const;
  int64_t bytesReceived() const { return counts_.received.load(std::memory_order_relaxed); }
  int64_t bytesSent() const { return counts_.sent.load(std::memory_order_relaxed); }
  double elapsed() const;

  // The callback record's functions; public for the C record only.
  void onError(QovViewerError error);
  void onServerInit(uint16_t width, uint16_t height, const char* name,
                    const QovPixelFormat* format);
  void onDesktopResize(uint16_t width, uint16_t height);
  void onLog(const char* category, int32_t level, const char* text);
  void onProgress(int32_t progress);
  void onCutText(const char* text, int32_t length);
  void onUpdateEnd();
  void onCredentials(int32_t userRequired, int32_t passwordRequired);
  void* onLock(const QovRectangle* area, int32_t* strideBytes);
  void onVerifyIdentity();
  void onValidatePassphrase(const char* passphrase);
  void onCursor(const QovViewerCursor* cursor);

  // The last cursor shape (RGBA, not premultiplied) and its hot spot; false
  // when none came.
  bool cursorImage(RgbaImage* image, int* hotX, int* hotY) const;

 private:
  typedef std::chrono::steady_clock Clock;

  // How a wait ended.
  enum class Wait { kDone, kEnded, kTimeUp, kSilent };

  void resizeFrame(int width, int height);
  void configure();
  // Waits until `done` holds (under the lock), the session ended, `until`
  // passed or, with `silenceCounts`, the read time-out ran out.
  Wait waitFor(const std::function<bool()>& done, Clock::time_point until, bool silenceCounts);
  // Under the lock: when the read time-out runs out, S seconds after the
  // last byte received, the bearer's connection or the first update
  // request, whichever came last. Before the bearer's connection
  // the engine's connect time-out bounds the wait; this only backs it up.
  Clock::time_point silenceLimit(Clock::time_point now);
  [[noreturn]] void failWith(QovViewerError error, const std::string& when);

  const ClientOptions& options_;
  QovViewerSDK sdk_;
  QovViewer viewer_ = nullptr;
  ProgressCallback progress_;
  Clock::time_point start_;
  CountingBearer::Counts counts_;
  CountingBearer::Context nativeContext_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  bool ended_ = false;
  bool connected_ = false;
  bool bearerConnected_ = false;
  Clock::time_point bearerConnectedAt_;
  int64_t receivedSeen_ = 0;     // the count when it last changed,
  Clock::time_point lastDataAt_;  // seen then
  Clock::time_point askedAt_;     // the first update request
  bool sawServerInit_ = false;
  Clock::time_point serverInitAt_;
  Clock::time_point lastUpdateAt_;
  Report report_;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  std::vector<uint8_t> frame_;  // R, G, B, X bytes per pixel
  bool haveCursor_ = false;
  RgbaImage cursor_;
  int cursorHotX_ = 0;
  int cursorHotY_ = 0;
  std::string failure_;         // why the session gave up on its own
};

}  // namespace rfbclient

#endif  // RFBCLIENT_ENGINESESSION_H
