// The page side of the plug-in interface over a loopback WebSocket: a real
// browser's page drives the module through it. It serves the page's own
// files over HTTP/1.1 and upgrades one connection, the page, to a WebSocket
// on which
//   - text messages are page messages both ways, one to one, in order: the
//     page's go to the instance's HandleMessage (every one read before the
//     page closed reaches it before it is destroyed), the instance's posted
//     strings go to the page;
//   - flushed surfaces reach the page as binary frame messages (below), one
//     in flight: the next leaves once the page reports the last shown (the
//     page reports when the display frame that shows it comes, so the
//     messages keep the display's pace and none is drawn over unseen). It
//     brings the page from the picture it shows to the latest surface: only
//     the rectangles that changed, or the whole surface for a page that has
//     nothing to build on (the first frame, a new size or format, a page
//     that has just connected or asked for it). A flush completes once the
//     bridge's thread has its surface, so the plug-in paints each update as
//     it comes and the page's next message brings the latest picture, not
//     one painted a display frame before; surfaces the page had no time for
//     are dropped unsent: nothing queues when the page is slower;
//   - the page's small binary reports (at most kMaxReportBytes) say that the
//     frame was shown (kReportDrawn), that the page dropped a message and
//     wants the whole picture next (kReportWhole), or give the view's
//     rectangle (kReportView, then x, y, width, height as little-endian
//     int32), which becomes DidChangeView.
//
// A frame message, little-endian throughout:
//     0  u16 kind         kFrameKind
//     2  u16 header bytes H: kFrameHeaderBytes, a multiple of 4; fields added
//                         later go after these, and a reader skips what
//                         it does not know
//     4  u32 width        the picture's size
//     8  u32 height
//    12  u32 flags        kFrameWhole: the rectangles cover the picture (as
//                         many pixels), the page starts afresh at this size;
//                         without it they change the picture last drawn, of
//                         this same size
//    16  u32 count        N rectangles, from byte H on, each
//                           u32 x, y, width, height (kRectHeaderBytes), then
//                           width x height pixels, row after row, as bytes
//                           R, G, B, 0xff (a canvas' ImageData as it stands)
//                         inside the picture, none empty, the message ending
//                         with the last.
//    20  u32 x            where the desktop lies in the picture (a
//    24  u32 y            FramePlacement): its rectangle there, inside the
//    28  u32 width        picture, and the desktop's own size it was made
//    32  u32 height       from (0 x 0 while unknown). The page maps its
//    36  u32 desktop width  pointer back through those of the last message
//    40  u32 desktop height drawn; a new placement comes with a whole picture.
//
// Each page gets its own instance of the browser's loaded module, as a
// browser makes one per embedding page: made on the loop once the page's
// socket is open, destroyed there once it closes (a tab closed or reloaded),
// its sessions with it. Only the page's messages reach its instance, and only
// its instance's messages and frames reach the page.
//
// Only the holder of the launch's token may be the page: the listener is on
// 127.0.0.1 at a port the system picks, the token travels in the page URL's
// fragment (never sent by the browser) and comes back in the upgrade as the
// WebSocket subprotocol "token.<hex>" beside "bridge", which the bridge
// answers with; never in a URL (PageInput). The upgrade is refused with 403
// and a log line, the module never hearing of it, for a wrong, missing or
// doubled token, a query in the socket's address, an Origin other than the
// bridge's own, another Host, or while a page is connected. Headers over
// 8 KiB, text over 1 MiB, invalid UTF-8 and malformed reports close the
// connection. Only GET of the page's files is served, each with a
// Content-Security-Policy that allows the page's own scripts and sockets to
// the bridge only and no framing, no-store and no-referrer.
//
// Idle or stuck connections cannot hold the bridge for ever (Limits): a
// connection not upgraded within the deadline from its accept is closed;
// beyond a cap of such connections new ones are closed at once (logged once
// until there is room again; a local program that keeps renewing the cap's
// worth still keeps the page out, as anything sharing the machine could
// exhaust its descriptors); a failed
// accept (out of descriptors) waits before the next, the wait doubling from
// the first to the most, and is logged once until one succeeds. The
// page is pinged when it has been silent for half of its idle time and
// closed when it stays silent for all of it.
//
// The network runs on the bridge's own thread (one io_context); it reaches
// the main loop only through pp::MainLoop::post: the page's opening and
// closing, its texts and view reports in the order read, each one task that
// hands it to the instance at once (so none falls behind the closing), and
// the flush completions. Every socket it accepts sends at once
// (TCP_NODELAY): a frame message's last segment would otherwise wait for the
// page's acknowledgement of the one before, which a browser delays.
//
// Where the desktop lies in each surface comes from a FramePlacer the
// program installs (setPlacer): it is told of each instance made and each
// message posted, and asked at each flush, on the loop; without one the
// desktop is never known. A surface whose placement differs from the one
// the page has goes as a whole picture, changed pixels or not.
//
// A FrameTrace the program installs (setTrace) is told the moments of each
// frame's way, for measuring.
//
// Threads: construction, setConverter, setPlacer, setTrace, start, stop, instance, the
// destructor and the Page calls are on the browser's loop thread; port, url
// and token any thread once started. The bridge is destroyed before the
// browser; it destroys the instances it made.
#ifndef WEB_BRIDGE_H
#define WEB_BRIDGE_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "browser/Browser.h"
#include "browser/Page.h"
#include "pp/FlushCompletion.h"
#include "pp/Surface.h"
#include "pp/Types.h"
#include "pp/Var.h"
#include "web/FramePlacement.h"
#include "web/FrameTrace.h"
#include "web/PageInput.h"
#include "web/RgbaConverter.h"
#include "web/Token.h"

namespace web {

// How long the bridge waits, and for how many; tests shorten them.
struct BridgeLimits {
  // From the accept to the upgrade's answer.
  std::chrono::milliseconds upgradeDeadline{5000};
  // Connections not upgraded (yet) at once.
  std::size_t maxWaiting = 32;
  // The page's silence before it is closed; pinged halfway.
  std::chrono::milliseconds pageIdle{20000};
  // The waits after failed accepts.
  std::chrono::milliseconds acceptRetryFirst{50};
  std::chrono::milliseconds acceptRetryMost{1000};
};

class Bridge : public browser::Page {
 public:
  struct File {
    std::string contentType;
    std::string body;
  };
  // Request path ("/", "/page.js" ...) → the file served for it.
  using Files = std::map<std::string, File>;
  // Gets one line per refusal, closed page and run of failed accepts;
  // called on the bridge's thread.
  using LogSink = std::function<void(const std::string& line)>;
  using Limits = BridgeLimits;

  static constexpr std::uint16_t kFrameKind = 1;
  static constexpr std::uint16_t kFrameHeaderBytes = 44;
  static constexpr std::uint32_t kFrameWhole = 1;
  static constexpr std::size_t kRectHeaderBytes = 16;
  static constexpr std::size_t kMaxTextBytes = 1 << 20;
  static constexpr std::size_t kMaxReportBytes = PageInput::kMaxReportBytes;
  static constexpr std::size_t kMaxHeaderBytes = 8 << 10;
  static constexpr std::uint8_t kReportDrawn = PageInput::kReportDrawn;
  static constexpr std::uint8_t kReportView = PageInput::kReportView;
  static constexpr std::uint8_t kReportWhole = PageInput::kReportWhole;

  // `log` null writes the lines to stderr. The browser's module must be
  // loaded before a page connects.
  Bridge(browser::Browser& browser, Files files, Token token = Token::generate(),
         LogSink log = nullptr, Limits limits = Limits());
  ~Bridge() override;

  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // How frames are converted to the page's bytes (convertToRgbaPlain until
  // set); before start.
  void setConverter(RgbaConverter convert);
  // Who places the desktop in each surface (none until set); not owned, it
  // outlives the bridge. Before start.
  void setPlacer(FramePlacer* placer);
  // Who is told each frame's moments (none until set); not owned, it
  // outlives the bridge. Before start.
  void setTrace(FrameTrace* trace);
  // Listens on 127.0.0.1 at a free port and starts the bridge's thread.
  // False, with `error` set, when the listener cannot be made.
  bool start(std::string* error);
  // Closes the page and the listener, joins the thread and destroys the
  // page's instance; flushes not yet taken complete. Idempotent; a stopped
  // bridge does not start again.
  void stop();
  bool running() const;
  // The connected page's instance, or 0 (none yet, or gone).
  PP_Instance instance() const { return onLoop_ ? onLoop_->instance : 0; }

  std::uint16_t port() const { return port_.load(); }
  // The page's address with the token in the fragment.
  std::string url() const;
  const Token& token() const { return token_; }

  // browser::Page, on the loop thread.
  void onMessage(const pp::Var& message) override;
  void onFlush(const pp::Surface& surface, pp::FlushCompletion completion) override;

 // The network side; known to Bridge.cpp only.
  class Impl;

 private:
  friend class Impl;

  // The page whose instance lives; the loop thread's, reached from the
  // bridge's thread by posted calls that find it gone after stop.
  struct OnLoop {
    std::uint64_t page = 0;
    PP_Instance instance = 0;
  };
  // On the loop: the page `page` has opened (its instance is made), or
  // closed (destroyed); the instance of the page `page` while it lives, or 0.
  void pageOpened(std::uint64_t page);
  void pageClosed(std::uint64_t page);
  PP_Instance instanceOf(std::uint64_t page) const;

  browser::Browser& browser_;
  const Token token_;
  std::atomic<std::uint16_t> port_{0};
  FramePlacer* placer_ = nullptr;
  std::uint64_t flushes_ = 0;  // on the loop: the flushes so far, each one's number
  std::shared_ptr<OnLoop> onLoop_ = std::make_shared<OnLoop>();
  std::unique_ptr<Impl> impl_;
};

}  // namespace web

#endif  // WEB_BRIDGE_H
