// One period of pointer pacing: N events queued for a session through
// addPointerEvent (the sender's lock taken per event, as the page's requests
// do), then one flush that reduces the queue and hands the result to the
// manager. Beside it, the limit: copying the same N events into a vector
// whose storage is kept, as the queue's is. BM_FlushOnly times the flush
// alone, the events having been queued with the clock stopped.
// The events are moves with a button pressed or released every 100 events,
// so each period sends about N / 100 events.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "pointerevent/PeriodicPointerEventSender.h"
#include "pointerevent/PointerEvent.h"
#include "session/ISessionManager.h"

namespace {

class CountingManager : public viewer::ISessionManager {
 public:
  void broadcastPointerEvent(const viewer::PointerEvent& event, viewer::SessionHandle) override {
    sent += event.getX();
  }
  void connect(viewer::SessionHandle) override {}
  long sent = 0;
};

std::vector<viewer::PointerEvent> events(int count) {
  std::vector<viewer::PointerEvent> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    out.emplace_back((i / 100) % 2, static_cast<unsigned short>(i % 1920),
                     static_cast<unsigned short>(i % 1080));
  }
  return out;
}

void BM_CoalesceAndFlush(benchmark::State& state) {
  CountingManager manager;
  viewer::PeriodicPointerEventSender sender(&manager, 16);  // its timer never started
  sender.addSession(1);
  const std::vector<viewer::PointerEvent> period = events(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const viewer::PointerEvent& event : period) sender.addPointerEvent(event, 1);
    sender.flush();
  }
  benchmark::DoNotOptimize(manager.sent);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CoalesceAndFlush)->Arg(1000)->Arg(10000);

// The flush alone (the queue filled with the clock stopped).
void BM_FlushOnly(benchmark::State& state) {
  CountingManager manager;
  viewer::PeriodicPointerEventSender sender(&manager, 16);
  sender.addSession(1);
  const std::vector<viewer::PointerEvent> period = events(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    for (const viewer::PointerEvent& event : period) sender.addPointerEvent(event, 1);
    state.ResumeTiming();
    sender.flush();
  }
  benchmark::DoNotOptimize(manager.sent);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FlushOnly)->Arg(1000)->Arg(10000);

void BM_CopyEvents(benchmark::State& state) {
  const std::vector<viewer::PointerEvent> period = events(static_cast<int>(state.range(0)));
  std::vector<viewer::PointerEvent> queue;
  queue.reserve(period.size());
  for (auto _ : state) {
    queue.clear();
    std::copy(period.begin(), period.end(), std::back_inserter(queue));
    benchmark::DoNotOptimize(queue.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyEvents)->Arg(1000)->Arg(10000);

}  // namespace
