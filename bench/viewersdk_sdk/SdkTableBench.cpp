// The engine through its function table while a session is connected (the
// test server over the PIPE bearer): an integer getter from an application
// thread, which is a synchronous control message to the viewer thread and
// back, beside a bare condition-variable hop there and back, its floor.
#include <benchmark/benchmark.h>


#include "common/BareHop.h"
#include "TableSession.h"
#include "support/session/PipeServer.h"

namespace {

void BM_BareConditionVariableHop(benchmark::State& state) {
  benchcommon::bareConditionVariableHop(state);
}
BENCHMARK(BM_BareConditionVariableHop)->UseRealTime();

void BM_GetPropertyThroughTableWhileConnected(benchmark::State& state) {
  support::PipeServer server(rfbserver::ServerConfig(), rfbserver::Dialect4Config(),
                             support::PipeServer::handshakeThen({rfbserver::step::Drain{}}));
  tablesession::TableSession::Options options;
  options.testClock = false;
  tablesession::TableSession session(options);
  if (session.start(server.commandString()) != QovViewerErrorNone || !session.waitEstablished()) {
    state.SkipWithError("no session");
    return;
  }
  const QovViewerSDK& sdk = session.sdk();
  QovViewer v = session.handle();
  int64_t sum = 0;
  for (auto _ : state) sum += sdk.QovViewerGetProperty(v, QovViewerPropertyDesktopWidth);
  benchmark::DoNotOptimize(sum);
  if (sum != 640 * static_cast<int64_t>(state.iterations())) state.SkipWithError("wrong width");
}
BENCHMARK(BM_GetPropertyThroughTableWhileConnected)->UseRealTime();

}  // namespace
