// 300 full-frame 1920x1080 ZRLE updates through the whole stack: the host's
// page (its JSON) drives the viewer module in the stand-in browser, whose
// session manager runs a session over the engine, which reaches the test
// server through the NACL_TCP bearer on a loopback port. The server shakes
// hands live, then replays the recorded updates at once and a clipboard text
// after them; the time runs from the first update sent until the page has
// that text (every update decoded and handed to the page before it) and the
// paint still queued has run. Counters: painted frames (flushes; the painter keeps
// one in flight, so updates that come faster are painted together), painted
// frames per second, and the loop thread's CPU time per painted frame.
//
// Beside it, in the same run, the limit: the engine's table alone decoding
// the same stream (BM_ZrleFramesThroughTheTable's run), plus one 1920x1080
// copy per frame the stack painted (the paint's copy into the page's image).
// The ratio of the two times is the stack's cost over the engine's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "browser/Browser.h"
#include "common/ZrleTableRun.h"
#include "host/HostOptions.h"
#include "host/HostPage.h"
#include "instance/InstanceOptions.h"
#include "instance/ViewerModule.h"
#include "support/session/TcpServer.h"
#include "support/session/TestKeys.h"
#include "support/session/ZrleStream.h"
#include "toolbase/KeyFile.h"
#include "tools/host/ScriptedPrompter.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 300;

std::shared_ptr<const support::ZrleStream> stream() {
  static const auto made = std::make_shared<const support::ZrleStream>(
      support::recordZrleStream(kWidth, kHeight, kFrames));
  return made;
}

// Frames the stack painted in its last run: the limit copies as many.
std::atomic<long> gPainted{0};

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A temporary folder with the test's client key, removed at the end.
struct Folder {
  Folder() {
    char name[] = "/tmp/stackbench.XXXXXX";
    if (mkdtemp(name)) path = name;
    toolbase::writeKeyFile(path + "/key", support::clientKeyHex().c_str());
  }
  ~Folder() {
    unlink((path + "/key").c_str());
    unlink((path + "/known").c_str());
    rmdir(path.c_str());
  }
  std::string path;
};

void BM_ZrleFramesThroughTheStack(benchmark::State& state) {
  const std::shared_ptr<const support::ZrleStream> r = stream();
  Folder folder;
  double loopCpu = 0;
  long painted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto ready = std::make_shared<rfbserver::Gate>();
    auto go = std::make_shared<rfbserver::Gate>();
    rfbserver::ServerConfig config = support::serverConfig(3, 8, kWidth, kHeight);
    support::TcpServer server(config, rfbserver::Dialect4Config(),
                              support::replayUpdates(r, ready, go, "done"));
    host::HostOptions options;
    options.host = "127.0.0.1";
    options.port = server.port();
    options.allowUnencrypted = true;
    options.keyFile = folder.path + "/key";
    options.knownServersFile = folder.path + "/known";
    ScriptedPrompter prompter;
    std::ostringstream out;
    browser::Browser browser;
    nacl::InstanceOptions moduleOptions;
    if (!browser.loadModule([&] { return new nacl::ViewerModule(moduleOptions); })) {
      state.SkipWithError("no module");
      return;
    }
    bool ok = false;
    std::string why;
    {
      host::HostPage page(browser, options, prompter, out);
      const PP_Instance instance = browser.createInstance(page);
      page.attach(instance);
      page.connect();
      pp::MainLoop& loop = browser.loop();
      // Connected, and the session has asked for its first update.
      ok = loop.runUntil([&] { return ready->isOpen() && page.state() >= 16; }, 30000) &&
           loop.runUntil([&] { return server.log().ofType(3).size() > 0; }, 30000);
      if (ok) {
        const std::uint64_t flushesBefore = page.flushes();
        const double cpuBefore = threadCpuSeconds();
        state.ResumeTiming();
        go->open();
        // Every update decoded and handed to the page once the server's
        // clipboard text after them arrives; then the paint still queued.
        ok = loop.runUntil(
                 [&] { return page.finished() || out.str().find("clipboard") != std::string::npos; },
                 120000) &&
             !page.finished();
        loop.runUntilIdle();
        state.PauseTiming();
        loopCpu += threadCpuSeconds() - cpuBefore;
        painted += static_cast<long>(page.flushes() - flushesBefore);
      }
      if (!ok) {
        why = "updates " + std::to_string(page.updates()) + ", flushes " +
              std::to_string(page.flushes()) + ", requests " +
              std::to_string(server.log().ofType(3).size()) + ", ready " +
              std::to_string(ready->isOpen());
        go->open();
      }
      page.disconnect();
      loop.runUntil([&] { return page.finished(); }, 10000);
      page.stopPrompts();
      browser.destroyInstance(instance);
      browser.pumpUntilIdle();
    }
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError(("no run: " + why + "\n" + out.str()).c_str());
      return;
    }
  }
  const double runs = static_cast<double>(state.iterations());
  gPainted = static_cast<long>(painted / runs);
  state.counters["painted_frames"] = static_cast<double>(painted) / runs;
  state.counters["painted_per_s"] =
      benchmark::Counter(static_cast<double>(painted), benchmark::Counter::kIsRate);
  state.counters["loop_cpu_ms_per_painted"] = painted ? loopCpu * 1000 / painted : 0;
  state.counters["loop_cpu_ms_per_update"] = loopCpu * 1000 / (runs * kFrames);
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ZrleFramesThroughTheStack)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The limit of the run above: the table's run of the same stream, then one
// frame copy per frame the stack painted.
void BM_TableRunPlusOneCopyPerPaintedFrame(benchmark::State& state) {
  const support::ZrleStream& r = *stream();
  std::vector<uint8_t> frame(4u * kWidth * kHeight, 1), image(frame.size());
  const long copies = gPainted.load() > 0 ? gPainted.load() : kFrames;
  for (auto _ : state) {
    if (!benchzrle::runThroughTable(state, r)) return;
    for (long i = 0; i < copies; ++i) {
      std::memcpy(image.data(), frame.data(), frame.size());
      benchmark::DoNotOptimize(image.data());
      benchmark::ClobberMemory();
    }
  }
  state.counters["copies"] = static_cast<double>(copies);
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_TableRunPlusOneCopyPerPaintedFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
