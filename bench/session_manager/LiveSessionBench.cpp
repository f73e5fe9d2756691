// A connected session's synchronous getters through the manager, over the
// real engine and the test server on the PIPE bearer: getState crosses to
// the session thread and back (beside one bare hop), getEncryptionBits
// goes on from there to the engine's viewer thread (beside two).
//   BM_ConnectedGetState         manager -> session thread -> caller
//   BM_ConnectedGetEncryptionBits  ... -> viewer thread -> session -> caller
//   BM_BareHop / BM_TwoBareHops  the limits
#include <benchmark/benchmark.h>

#include <memory>

#include "common/BareHop.h"
#include "rfbserver/RectEncoder.h"
#include "session/manager/EngineSessionSetup.h"
#include "support/session/PipeServer.h"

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

}  // namespace
