// bench-bare-page: the bare limit of the page's frames. A minimal Boost.Beast
// server sends the frame messages the bridge would send for the test
// server's desktop (the same finder, converter and layout, all made before
// serving) to a minimal page that only draws them, one message in flight and
// reported, as the host's page does, when the display frame that shows it
// comes: what the socket and the browser's drawing allow, without the
// module, the engine or the bridge's own work.
//   bench-bare-page [--geometry WxH] [--whole-screen] [--frames N]
// N frames are prepared (default 120, with --whole-screen 10: each is the
// whole picture) and served in a loop.
// Prints "bare page at http://127.0.0.1:PORT/" and serves until killed. The
// page keeps its counts in the body's dataset: frames, shown (display frames
// with a new picture), frameBytes and drawMs (the milliseconds spent reading
// and drawing).
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "DemoSurface.h"
#include "host/EngineRgba.h"
#include "pp/Surface.h"
#include "web/FrameWriter.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

const char kPage[] = R"(<!doctype html>
<html><body style="margin:0;background:#000" data-frames="0">
<canvas id="c"></canvas>
<script>
'use strict';
const canvas = document.getElementById('c');
const context = canvas.getContext('2d', { alpha: false });
let frames = 0, shown = 0, bytes = 0, ms = 0;
const socket = new WebSocket('ws://' + location.host + '/socket');
socket.binaryType = 'arraybuffer';
socket.onmessage = (event) => {
  const started = performance.now();
  const data = event.data;
  const view = new DataView(data);
  const width = view.getUint32(4, true), height = view.getUint32(8, true);
  if ((view.getUint32(12, true) & 1) && (canvas.width !== width || canvas.height !== height)) {
    canvas.width = width;
    canvas.height = height;
  }
  let at = view.getUint16(2, true);
  for (let n = view.getUint32(16, true); n > 0; --n) {
    const x = view.getUint32(at, true), y = view.getUint32(at + 4, true);
    const w = view.getUint32(at + 8, true), h = view.getUint32(at + 12, true);
    at += 16;
    context.putImageData(new ImageData(new Uint8ClampedArray(data, at, w * h * 4), w, h), x, y);
    at += w * h * 4;
  }
  frames += 1;
  bytes += data.byteLength;
  ms += performance.now() - started;
  document.body.dataset.frames = frames;
  document.body.dataset.frameBytes = bytes;
  document.body.dataset.drawMs = ms.toFixed(1);
  requestAnimationFrame(() => {
    document.body.dataset.shown = ++shown;
    socket.send(new Uint8Array([1]));
  });
};
</script></body></html>
)";

// The whole first picture, then what changed frame after frame at 60 fps;
// served after the first in a loop.
std::vector<std::string> messages(int width, int height, bool wholeScreen, int frames) {
  web::FrameWriter writer(host::engineRgbaConverter());
  std::vector<std::string> out;
  pp::Surface before;
  for (int i = 0; i <= frames; ++i) {
    pp::Surface now = benchweb::demoSurface(width, height, 1000 + i * 1000 / 60, wholeScreen);
    if (writer.write(i == 0 ? nullptr : &before, now) == web::FrameWriter::Result::kWritten) {
      out.emplace_back(reinterpret_cast<const char*>(writer.data()), writer.size());
    }
    before = std::move(now);
  }
  return out;
}

void serve(tcp::socket socket, const std::vector<std::string>& frames) {
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  http::read(socket, buffer, request);
  if (!websocket::is_upgrade(request)) {
    http::response<http::string_body> response(http::status::ok, request.version());
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.body() = kPage;
    response.keep_alive(false);
    response.prepare_payload();
    http::write(socket, response);
    return;
  }
  socket.set_option(tcp::no_delay(true));  // as the bridge: small writes leave at once
  websocket::stream<tcp::socket> ws(std::move(socket));
  ws.accept(request);
  ws.auto_fragment(false);
  ws.binary(true);
  for (std::size_t i = 0;; i = i + 1 < frames.size() ? i + 1 : 1) {
    ws.write(asio::buffer(frames[i]));
    beast::flat_buffer report;
    ws.read(report);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1920, height = 1080, frames = 0;
  bool wholeScreen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--geometry" && i + 1 < argc) {
      const std::string g = argv[++i];
      width = std::stoi(g.substr(0, g.find('x')));
      height = std::stoi(g.substr(g.find('x') + 1));
    } else if (arg == "--frames" && i + 1 < argc) {
      frames = std::stoi(argv[++i]);
    } else if (arg == "--whole-screen") {
      wholeScreen = true;
    } else {
      std::cerr << "usage: bench-bare-page [--geometry WxH] [--whole-screen] [--frames N]\n";
      return 2;
    }
  }
  if (frames <= 0) frames = wholeScreen ? 10 : 120;
  const std::vector<std::string> prepared = messages(width, height, wholeScreen, frames);
  asio::io_context ioc;
  tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  std::cout << "bare page at http://127.0.0.1:" << acceptor.local_endpoint().port() << "/"
            << std::endl;
  // A connection each on its own thread: a browser may open one it leaves
  // idle (a preconnection) beside the page's.
  for (;;) {
    std::thread([socket = acceptor.accept(), &prepared]() mutable {
      try {
        serve(std::move(socket), prepared);
      } catch (const std::exception&) {
        // The page went.
      }
    }).detach();
  }
}
