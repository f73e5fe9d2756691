// One region update handled by a connected session under the real manager
// (requested quality 3, the whole frame received): the update task runs on
// the session thread and tells the frame-buffer delegates, the quality
// delegate among them. The bench thread posts it and waits for it, a round
// trip to the session thread. Beside it, the limit: a bare round trip to
// another thread over two condition variables.
//   BM_RegionUpdateWithQualityDelegate/0  fast line: raised to 2, settled
//   BM_RegionUpdateWithQualityDelegate/1  slow line: each update reads the
//       line speed through the manager's getter (answered at once on the
//       session thread) and the engine table (the fake engine, direct)
//   BM_BareHop                            the same hop with nothing in it
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "common/BareHop.h"
#include "manager/SessionManager.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "session/SessionCommandStringProvider.h"
#include "session/SessionKeyProvider.h"
#include "session/SessionQualityProvider.h"
#include "session/SessionStateDelegate.h"
#include "session/SessionTask.h"
#include "support/pp/PluginHost.h"
#include "support/sdk/FakeEngine.h"

namespace {

using viewer::WeakSessionManager;

const QovPixelFormat kFormat32 = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};

class CommandStrings : public viewer::SessionCommandStringProvider {
 public:
  std::string getCommandString(int) override { return "qovcmd:t=NACL_TCP;a=AQIDBA;p=5900"; }
};

class Keys : public viewer::SessionKeyProvider {
 public:
  bool hasKey(const WeakSessionManager&, int) override { return true; }
  util::WipedString getKey(const WeakSessionManager&, int) override { return "0a1b"; }
  void setKey(const WeakSessionManager&, int, const util::WipedString&) override {}
};

class Quality : public viewer::SessionQualityProvider {
 public:
  viewer::SessionQuality getQuality(const WeakSessionManager&, int) override {
    return viewer::QualityZrle8;
  }
  void setQuality(const WeakSessionManager&, int, viewer::SessionQuality) override {}
};

class States : public viewer::SessionStateDelegate {
 public:
  std::string getTypeName() const override { return "States"; }
  void onDelegateAdded(const WeakSessionManager&, int) override {}
  CallbackThread getCallbackThread() override { return SessionThread; }
  void onStateChanged(const WeakSessionManager&, int, viewer::SessionState state) override {
    last = state;
  }
  void await(viewer::SessionState state) const {
    while (last.load() != state) std::this_thread::yield();
  }
  std::atomic<int> last{viewer::StateIdle};
};

void BM_RegionUpdateWithQualityDelegate(benchmark::State& state) {
  support::PluginHost host;
  support::FakeEngine engine;
  engine.setProperty(2, 4);        // a 4.x server
  engine.setProperty(6, state.range(0) == 0 ? 5000000 : 1000000);
  engine.setProperty(7, 1);
  engine.setScript({support::ScriptStep::serverInit(640, 480, "desk", kFormat32)});
  std::shared_ptr<viewer::SessionTaskExecutor> executor;
  viewer::SessionManager::Options options;
  options.initialize = &support::FakeEngine::initialize;
  const auto live = viewer::defaultSessionFactory();
  options.sessionFactory = [&](const viewer::SessionManager::SessionParts& parts) {
    executor = parts.executor;
    return live(parts);
  };
  auto manager = viewer::SessionManager::create(options);
  auto buffer = std::make_shared<viewer::ViewerNativeFrameBuffer>(kFormat32);
  buffer->resize(640, 480);
  auto commandStrings = std::make_shared<CommandStrings>();
  auto keys = std::make_shared<Keys>();
  auto quality = std::make_shared<Quality>();
  auto states = std::make_shared<States>();
  const auto h = manager->createSession();
  manager->addDelegate(std::weak_ptr<viewer::SessionStateDelegate>(states), h);
  manager->setFrameBuffer(buffer, h);
  manager->setProvider(std::weak_ptr<viewer::SessionCommandStringProvider>(commandStrings), h);
  manager->setProvider(std::weak_ptr<viewer::SessionKeyProvider>(keys), h);
  manager->setProvider(std::weak_ptr<viewer::SessionQualityProvider>(quality), h);
  manager->start(h);
  states->await(viewer::StateSecurityNegotiated);
  manager->setAcceptSecurity(true, h);
  states->await(viewer::StatePreparingDesktop);
  executor->runTaskAndWait(viewer::RegionUpdateTask(0, 0, 640, 480));
  states->await(viewer::StateConnected);
  for (auto _ : state) executor->runTaskAndWait(viewer::RegionUpdateTask(10, 20, 64, 16));
  state.SetItemsProcessed(state.iterations());
  executor.reset();
  manager.reset();
}
BENCHMARK(BM_RegionUpdateWithQualityDelegate)->Arg(0)->Arg(1)->UseRealTime();

void BM_BareHop(benchmark::State& state) { benchcommon::bareConditionVariableHop(state); }
BENCHMARK(BM_BareHop)->UseRealTime();

}  // namespace
