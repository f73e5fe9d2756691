// A 1920×1080 frame whose every pixel changed through the web bridge beside
// the same bytes over a bare WebSocket (the limit: what the bridge adds is
// the main loop's hops, finding the change, converting the pixels and its
// bookkeeping).
//   BM_BridgeFrame      the picture filled (a memset), flushed on the main
//                       loop, sent to the page as one whole-picture
//                       rectangle (converted as rfb-host does), read there,
//                       reported drawn, and the flush's completion run on
//                       the loop.
//   BM_BareSocketFrame  a server thread writes a message of the same size,
//                       the client reads it and answers with the same
//                       one-byte report, which the server reads before the
//                       next frame.
#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "browser/Browser.h"
#include "host/EngineRgba.h"
#include "pp/CompletionCallback.h"
#include "pp/Graphics2D.h"
#include "pp/ImageData.h"
#include "pp/Instance.h"
#include "support/browser/ScriptedModule.h"
#include "support/web/PageClient.h"
#include "web/Bridge.h"

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

const pp::Size kFrame(1920, 1080);
constexpr std::size_t kFrameBytes = 1920u * 1080u * 4u;
constexpr std::size_t kMessageBytes =
    web::Bridge::kFrameHeaderBytes + web::Bridge::kRectHeaderBytes + kFrameBytes;
const std::string kDrawn(1, static_cast<char>(web::Bridge::kReportDrawn));

void BM_BridgeFrame(benchmark::State& state) {
  support::ModuleScript script;
  browser::Browser browser;
  browser.loadModule([&script] { return new support::ScriptedModule(script); });
  web::Bridge bridge(browser, {}, web::Token::generate(), [](const std::string&) {});
  bridge.setConverter(host::engineRgbaConverter());  // as rfb-host converts
  std::string error;
  if (!bridge.start(&error)) return state.SkipWithError(error.c_str());
  {
    support::PageClient page(bridge.port());
    if (!page.open(bridge.token().hex())) return state.SkipWithError("no upgrade");
    // The page's instance is made on the loop.
    browser.loop().runUntil([&] { return bridge.instance() != 0; }, 10000);
    pp::Instance* instance = browser.instance(bridge.instance());
    if (instance == nullptr) return state.SkipWithError("no instance");
    pp::Graphics2D graphics(instance, kFrame, true);
    instance->BindGraphics(graphics);
    std::uint64_t completed = 0;
    auto onFlushed = [](void* data, std::int32_t) { ++*static_cast<std::uint64_t*>(data); };
    int fill = 0;
    for (auto _ : state) {
      // A fresh image each frame, as the plug-in paints (its pixels come
      // from the pool), every pixel unlike the last frame's. Painting is
      // not the bridge's work, nor the bare socket's: not timed.
      state.PauseTiming();
      pp::ImageData image(instance, pp::ImageData::GetNativeImageDataFormat(), kFrame, false);
      std::memset(image.data(), ++fill & 0xff, kFrameBytes);
      state.ResumeTiming();
      graphics.ReplaceContents(&image);
      const std::uint64_t want = completed + 1;
      graphics.Flush(pp::CompletionCallback(onFlushed, &completed));
      browser.pumpUntilIdle();
      if (page.skip() != kMessageBytes) return state.SkipWithError("frame lost");
      page.sendBinary(kDrawn);
      // The flush completed when its picture left.
      browser.loop().runUntil([&] { return completed == want; }, 10000);
    }
    if (completed != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("lost");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrameBytes);
  bridge.stop();
  browser.pumpUntilIdle();
}
BENCHMARK(BM_BridgeFrame)->UseRealTime();

void BM_BareSocketFrame(benchmark::State& state) {
  asio::io_context ioc;
  tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  const std::uint16_t port = acceptor.local_endpoint().port();
  std::thread server([&] {
    websocket::stream<tcp::socket> ws(acceptor.accept());
    ws.accept();
    ws.auto_fragment(false);
    ws.binary(true);
    std::vector<std::uint8_t> message(kMessageBytes, 0);
    boost::beast::flat_buffer report;
    boost::beast::error_code ec;
    for (;;) {
      ws.write(asio::buffer(message), ec);
      if (ec) return;
      report.clear();
      ws.read(report, ec);
      if (ec) return;
    }
  });
  {
    support::PageClient page(port);
    page.open("/", "", "127.0.0.1:" + std::to_string(port));
    for (auto _ : state) {
      if (page.skip() != kMessageBytes) {
        state.SkipWithError("frame lost");
        break;
      }
      page.sendBinary(kDrawn);
    }
  }
  server.join();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_BareSocketFrame)->UseRealTime();

}  // namespace
