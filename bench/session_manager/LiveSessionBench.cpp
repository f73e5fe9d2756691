// A connected session's synchronous getters through the manager, over the
// real engine and the test server on the PIPE bearer: getState crosses to
// the session thread and back (beside one bare hop), getEncryptionBits
// goes on from there to the engine's viewer thread (beside two). And ten
// Raw 1920x1080 updates from the server to the session's frame-buffer
// delegate, beside the engine table alone receiving them (the connection
// and handshake are in both).
//   BM_ConnectedGetState           manager -> session thread -> caller
//   BM_ConnectedGetEncryptionBits  ... -> viewer thread -> session -> caller
//   BM_BareHop / BM_TwoBareHops    the limits
//   BM_RawFullHdToTheDelegate      server -> engine -> session -> delegate
//   BM_RawFullHdToTheEngineTable   server -> engine -> its callbacks
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "common/BareHop.h"
#include "rfbserver/RectEncoder.h"
#include "session/manager/EngineSessionSetup.h"
#include "support/pixels/ServerColours.h"
#include "support/session/PipeServer.h"
#include "support/session/ViewerSession.h"

namespace {

// A session connected to a server that keeps the connection open.
class Connected {
 public:
  Connected()
      : server(livetest::engineServerConfig(4, 1, 64, 48, {129, rfbserver::AuthKind::None}),
               livetest::engineServerDialect(), support::PipeServer::handshakeThen(script())),
        rig(livetest::Answers(), true) {
    livetest::startOverPipe(rig, server.commandString());
    ok = rig.page->waitForState(viewer::StateConnected);
  }

  static rfbserver::Script4 script() {
    rfbserver::step::Update whole;
    whole.rects.push_back(rfbserver::RectSpec::pixels(rfbserver::encoding::kRaw, {0, 0, 64, 48}));
    return {rfbserver::step::AwaitMessage{3}, whole};
  }

  support::PipeServer server;
  livetest::Rig rig;
  bool ok = false;
};

void BM_ConnectedGetState(benchmark::State& state) {
  Connected c;
  if (!c.ok) state.SkipWithError("not connected");
  for (auto _ : state) benchmark::DoNotOptimize(c.rig.manager->getState(c.rig.handle));
}
BENCHMARK(BM_ConnectedGetState)->UseRealTime();

void BM_ConnectedGetEncryptionBits(benchmark::State& state) {
  Connected c;
  if (!c.ok) state.SkipWithError("not connected");
  for (auto _ : state) benchmark::DoNotOptimize(c.rig.manager->getEncryptionBits(c.rig.handle));
}
BENCHMARK(BM_ConnectedGetEncryptionBits)->UseRealTime();

void BM_BareHop(benchmark::State& state) { benchcommon::bareConditionVariableHops(state, 1); }
BENCHMARK(BM_BareHop)->UseRealTime();

void BM_TwoBareHops(benchmark::State& state) { benchcommon::bareConditionVariableHops(state, 2); }
BENCHMARK(BM_TwoBareHops)->UseRealTime();

constexpr int kFullHdWidth = 1920;
constexpr int kFullHdHeight = 1080;
constexpr int kUpdates = 10;

// A 3.8 server without security sending kUpdates whole Raw updates, each
// on the client's request, then "done" as its clipboard: that arrives
// after the last update on either path.
std::unique_ptr<support::PipeServer> fullHdServer(const rfbserver::Image& image) {
  rfbserver::ServerConfig config = support::serverConfig(3, 8, kFullHdWidth, kFullHdHeight);
  rfbserver::step::Update whole;
  whole.rects.push_back(
      rfbserver::RectSpec::pixels(rfbserver::encoding::kRaw, {0, 0, kFullHdWidth, kFullHdHeight}));
  rfbserver::Script4 script = {rfbserver::step::SetImage{image}};
  for (int i = 0; i < kUpdates; ++i) {
    script.push_back(rfbserver::step::AwaitMessage{3});
    script.push_back(whole);
  }
  script.push_back(rfbserver::step::AwaitMessage{3});
  script.push_back(rfbserver::step::CutText{"done"});
  return std::unique_ptr<support::PipeServer>(new support::PipeServer(
      config, rfbserver::Dialect4Config(), support::PipeServer::handshakeThen(script)));
}

void BM_RawFullHdToTheDelegate(benchmark::State& state) {
  const rfbserver::Image image = support::testDesktop(kFullHdWidth, kFullHdHeight);
  for (auto _ : state) {
    const auto server = fullHdServer(image);
    livetest::Rig rig(livetest::Answers(), true);
    const auto start = std::chrono::steady_clock::now();
    livetest::startOverPipe(rig, server->commandString());
    if (!rig.page->waitForClipboard("done")) state.SkipWithError("no end");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (rig.page->regions() == 0) state.SkipWithError("no update reached the delegate");
  }
  state.SetItemsProcessed(state.iterations() * kUpdates);
}
BENCHMARK(BM_RawFullHdToTheDelegate)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RawFullHdToTheEngineTable(benchmark::State& state) {
  const rfbserver::Image image = support::testDesktop(kFullHdWidth, kFullHdHeight);
  for (auto _ : state) {
    const auto server = fullHdServer(image);
    support::ViewerSession viewer(
        support::ViewerSession::Options::sized(kFullHdWidth, kFullHdHeight));
    const auto start = std::chrono::steady_clock::now();
    viewer.start(server->commandString());
    if (!viewer.app().waitForCount(support::TestApplication::kServerCutText, 1,
                                   std::chrono::seconds(30))) {
      state.SkipWithError("no end");
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kUpdates);
}
BENCHMARK(BM_RawFullHdToTheEngineTable)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
