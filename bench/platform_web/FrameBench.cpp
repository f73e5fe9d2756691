// A 1920×1080 frame through the web bridge beside the same bytes over a bare
// WebSocket (the limit: what the bridge adds is the main loop's hops and its
// bookkeeping).
//   BM_BridgeFrame      Flush on the main loop, the frame sent to the page,
//                       read there, reported drawn, and the flush's
//                       completion run on the loop.
//   BM_BareSocketFrame  a server thread writes the frame header and the same
//                       pixels as one binary message, the client reads it
//                       and answers with the same one-byte report, which the
//                       server reads before the next frame.
#include <benchmark/benchmark.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "browser/Browser.h"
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
const std::string kDrawn(1, static_cast<char>(web::Bridge::kReportDrawn));

void BM_BridgeFrame(benchmark::State& state) {
  support::ModuleScript script;
  browser::Browser browser;
  browser.loadModule([&script] { return new support::ScriptedModule(script); });
  web::Bridge bridge(browser, {}, web::Token::generate(), [](const std::string&) {});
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
    for (auto _ : state) {
      // A fresh image each frame, as the plug-in paints (its pixels come
      // from the pool).
      pp::ImageData image(instance, pp::ImageData::GetNativeImageDataFormat(), kFrame, false);
      graphics.ReplaceContents(&image);
      graphics.Flush(pp::CompletionCallback(onFlushed, &completed));
      browser.pumpUntilIdle();
      if (page.skip() != web::Bridge::kFrameHeaderBytes + kFrameBytes) {
        return state.SkipWithError("frame lost");
      }
      page.sendBinary(kDrawn);
      const std::uint64_t want = completed + 1;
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
    std::array<std::uint8_t, web::Bridge::kFrameHeaderBytes> header{};
    std::vector<std::uint8_t> pixels(kFrameBytes, 0);
    boost::beast::flat_buffer report;
    boost::beast::error_code ec;
    for (;;) {
      const std::array<asio::const_buffer, 2> frame{asio::buffer(header), asio::buffer(pixels)};
      ws.write(frame, ec);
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
      if (page.skip() != web::Bridge::kFrameHeaderBytes + kFrameBytes) {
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
