// fuzz::ViewerRig: a whole engine connection (qovviewersdk::SDKConnection)
// on the fuzzer's thread, without a bearer: a viewer whose thread never
// starts (control messages run at once, as the viewer thread would run
// them), an application whose frame buffer is a bounded array, a fake clock
// for every timer, and the connection's streams replaced by the fuzzer's
// arrivals and a memory output.
//
// The application checks what the engine asks of it: every lock lies
// inside the frame it was last told of (server init, desktop resize), locks
// never nest and each unlock returns the locked rectangle and address;
// cursor images, clipboard texts, changed rectangles and extension
// messages are read whole. Frames above kMaxFrameBytes are not kept: their
// locks are checked, then refused.
//
// Single-threaded; one rig at a time per thread (it registers the thread's
// timer manager).
#ifndef FUZZ_COMMON_VIEWERRIG_H
#define FUZZ_COMMON_VIEWERRIG_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QovViewerSDK.h"
#include "common/Arrivals.h"
#include "common/FuzzInput.h"
#include "plat/TimerManager.h"
#include "rdr/MemOutStream.h"
#include "rfb/pixels/PixelFormat.h"
#include "support/plat/ManualClock.h"
#include "support/viewersdk/IdleViewer.h"
#include "viewersdk/connection/SDKConnection.h"

namespace fuzz {

// The application side: callbacks over a bounded frame buffer.
class FuzzApplication {
 public:
  static constexpr int64_t kMaxFrameBytes = 4 << 20;

  explicit FuzzApplication(const rfb::PixelFormat& format) : format_(format) {}
  QovViewerCallbacks callbacks();

  // The frame the engine last announced.
  int width() const { return width_; }
  int height() const { return height_; }
  bool skinFetchAsked() const { return skinFetchAsked_; }
  void clearSkinFetchAsked() { skinFetchAsked_ = false; }
  bool extensionEnabled() const { return extensionEnabled_; }

  // Called by the callbacks.
  void resize(int width, int height);
  void* lock(const QovRectangle* area, int32_t* strideBytes);
  void unlock(const QovRectangle* area, void* pixels);
  void read(const void* data, size_t length);
  void askSkinFetch() { skinFetchAsked_ = true; }
  void setExtensionEnabled(bool enabled) { extensionEnabled_ = enabled; }

 private:
  const rfb::PixelFormat format_;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;  // empty when the frame is not kept
  bool locked_ = false;
  QovRectangle lockedArea_ = {};
  void* lockedPixels_ = nullptr;
  bool skinFetchAsked_ = false;
  bool extensionEnabled_ = false;
  uint32_t sum_ = 0;
};

class ViewerRig {
 public:
  // The name of the application extension the rig registers.
  static constexpr const char* kExtensionName = "fuzz.ext";

  struct Setup {
    int minor = 1;  // of version 4
    int width = 64;
    int height = 48;
    rfb::PixelFormat serverFormat = rfb::PixelFormat::rgb888();
    rfb::PixelFormat appFormat = rfb::PixelFormat::littleEndianBGRA32();
    std::vector<std::string> announce;  // enabled before ServerInit
    Bytes beforeInit;                   // more server bytes before ServerInit
    bool skinFetch = false;             // a skin-fetch callback is registered
    bool extension = false;             // the application extension is registered
    std::vector<std::pair<std::string, std::string>> parameters;  // set before connecting
  };

  // The server's bytes of the handshake up to ServerInit for `setup`.
  static Bytes handshake(const Setup& setup);

  // Builds the viewer and the connection reading from `arrivals`.
  ViewerRig(const Setup& setup, Arrivals& arrivals);
  ~ViewerRig();

  // Queues server bytes and runs the reader as long as more arrive. False
  // once the connection has failed (an exception) or was closed.
  bool feed(const Bytes& bytes);
  // No more bytes: the reader meets the end of the stream.
  void finish();
  // Advances the fake clock and runs due timers.
  void advanceMs(int64_t ms);
  bool failed() const { return failed_; }

  // The client's output so far is whole 4.x frames ending a message.
  bool outputIsWholeMessages() const;

  support::ManualClock clock;
  plat::TimerManager timers{nullptr, &clock};
  FuzzApplication app;
  std::unique_ptr<support::IdleViewer> viewer;
  QovExtension extension = nullptr;
  std::unique_ptr<qovviewersdk::SDKConnection> connection;
  rdr::MemOutStream out;

 private:
  void run();

  Arrivals& arrivals_;
  QovViewerCallbacks callbacks_;
  bool failed_ = false;
};

}  // namespace fuzz

#endif  // FUZZ_COMMON_VIEWERRIG_H
