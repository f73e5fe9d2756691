/*
 * Serves one client connection with the animated demo desktop and writes a still PNG of it. The
 * constructor renders the frame at time 0 into first_, which serve copies into each session's
 * framebuffer and writeStillFrame falls back on. serve runs the handshake, then drops the client,
 * serves a still desktop, or feeds frames every tick_, stopping after frames_ frames when that
 * count is set.
 */
#include "rfbserver/DemoServer.h"

#include <iostream>
#include <thread>

#include "rfbserver/Transport.h"
#include "toolbase/PngFile.h"

namespace rfbserver {

DemoServer::DemoServer(ServerConfig config, Dialect4Config dialect, const ServerOptions& options,
                       InputLog* input)
    : config_(std::move(config)),
      dialect_(std::move(dialect)),
      live_(options.live),
      still_(options.still),
      frames_(options.frames),
      dropAfterInit_(options.dropAfterInit),
      deflateThreads_(options.deflateThreadsToUse()),
      tick_(1000 / options.fps),
      input_(input),
      desktop_(config_.width, config_.height, options.wholeScreen),
      start_(std::chrono::steady_clock::now()),
      first_(config_.width, config_.height) {
  desktop_.render(0, first_);
}

void DemoServer::writeStillFrame(const std::string& path) const {
  // With a known number of frames, the last one stays.
  Image last;
  // With frames_ 50 and tick_ 40 ms this renders time 2000, the same time serve gives its fiftieth
  // frame.
  if (frames_ > 0 && !still_) {
    last = Image(config_.width, config_.height);
    desktop_.render(frames_ * tick_.count(), last);
  }
  // last keeps width 0 when nothing was rendered into it, which selects first_.
  const Image& still = last.width() > 0 ? last : first_;
  toolbase::RgbaImage out(still.width(), still.height());
  for (int y = 0; y < still.height(); ++y)
    for (int x = 0; x < still.width(); ++x) {
      const uint32_t c = still.at(x, y);
      uint8_t* p = out.at(x, y);
      p[0] = static_cast<uint8_t>(redOf(c));
      p[1] = static_cast<uint8_t>(greenOf(c));
      p[2] = static_cast<uint8_t>(blueOf(c));
      // The desktop's own alpha is dropped; every pixel is written opaque.
      p[3] = 255;
    }
  toolbase::writePng(path, out, true);
}

void DemoServer::serve(int fd) const {
  FdTransport transport(fd, false);
  MessageLog log;
  ServerSession4 session(config_, dialect_, &transport, &transport, &log);
  bool connected = false;
  if (input_ != nullptr)
    log.setObserver([&](const ClientMessage& m) {
      input_->message(m, session.framed() && session.dialectMinor() >= 1);
    });
  try {
    const HandshakeOutcome outcome = session.handshake();
    // Returns before connected is set, so the input log never hears of a connection that failed
    // here.
    if (outcome != HandshakeOutcome::Ready) {
      std::cerr << "rfb-test-server: client " << fd << " "
                << (outcome == HandshakeOutcome::Refused ? "refused" : "failed authentication")
                << "\n";
      return;
    }
    connected = true;
    if (input_ != nullptr) input_->connected();
    std::cerr << "rfb-test-server: client " << fd << " connected (version "
              << session.handshakeRecord().clientMajor << "."
              << session.handshakeRecord().clientMinor << ")\n";
    // Every client starts from the time-0 frame, whatever time has passed since the server
    // started.
    session.framebuffer() = first_;
    session.setLiveOptions(live_);
    session.encoder().setDeflateThreads(deflateThreads_);
    // The client is let go once the handshake is over, with no updates served.
    if (dropAfterInit_) {
      std::cerr << "rfb-test-server: client " << fd << " dropped after its initialisation\n";
    } else if (still_) {
      // With no frame source the picture never changes after the first frame.
      session.serveLive(nullptr);
    } else {
      auto next = std::chrono::steady_clock::now();
      int drawn = 0;
      session.serveLive(
          [&](Image& frame) {
            // Returning false ends the frame supply once frames_ frames are drawn, so the frame
            // with time frames_ times tick_ stays on screen.
            if (frames_ > 0 && drawn == frames_) return false;  // the last stays
            next += tick_;
            std::this_thread::sleep_until(next);
            const auto now = std::chrono::steady_clock::now();
            // A sleep that overran by more than ten ticks moves the schedule to now instead of
            // producing a burst of frames to catch up.
            if (now > next + 10 * tick_) next = now;  // fell behind: do not race to catch up
            ++drawn;
            // At the frame's own time, a tick after the last: two frames
            // woken close together still differ as two ticks apart do.
            desktop_.render(
                frames_ > 0
                    ? drawn * tick_.count()
                    : std::chrono::duration_cast<std::chrono::milliseconds>(next - start_).count(),
                frame);
            return true;
          },
          DemoDesktop::cursor(), 0, 0);
      // Its update request waits unanswered, as with a still desktop.
      if (frames_ > 0 && drawn == frames_) session.serveLive(nullptr);
    }
    // Reached after the serving calls return without throwing.
    std::cerr << "rfb-test-server: client " << fd << " left\n";
  } catch (const std::exception& e) {
    std::cerr << "rfb-test-server: client " << fd << ": " << e.what() << "\n";
  }
  // Runs after a normal end and after a caught exception alike, but only for a client whose
  // handshake succeeded.
  if (connected && input_ != nullptr) input_->disconnected();
}

}  // namespace rfbserver
