// The control-message queue between an application thread and a waiting
// viewer thread: a synchronous message there and back beside a bare
// condition-variable hop there and back (two threads, a mutex and a
// condition variable each way), which is its floor; and the throughput of
// asynchronous posts (a bearer completion's path), alone and with a
// synchronous post after every 16.
#include <benchmark/benchmark.h>

#include <atomic>

#include "common/BareHop.h"
#include "rfb/pixels/PixelFormat.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/connection/QovViewerImplUNIX.h"

namespace {

namespace msg = qovviewersdk::ControlMessages;

// A viewer whose thread only services messages until stopped.
class ServicingViewer : public qovviewersdk::QovViewerImplUNIX {
 public:
  ServicingViewer() : QovViewerImplUNIX(nullptr, 0, rfb::PixelFormat::littleEndianBGRA32()) {}
  ~ServicingViewer() override {
    Stop stop(this);
    dispatchControlMessage(stop);
    waitStopped();
  }
  void run() override {
    while (!stopped_.load(std::memory_order_relaxed)) waitForEventHandle(0, -1, true, false);
  }
  void startAndWait() {
    start("qovcmd:v=1;t=BENCH", true);
    beginStart();  // returns once the thread runs
    endStart();
  }

 private:
  class Stop : public msg::Message {
   public:
    explicit Stop(ServicingViewer* viewer) : Message(viewer, msg::KindAsynchronous) {}
    bool execute() override {
      static_cast<ServicingViewer*>(viewer)->stopped_ = true;
      return false;
    }
    Message* copy() const override { return new Stop(*this); }
  };

  std::atomic<bool> stopped_{false};
};

class Count : public msg::Message {
 public:
  Count(QovViewerImplBase* viewer, int32_t kind, uint64_t* counter)
      : Message(viewer, kind), counter_(counter) {}
  bool execute() override {
    ++*counter_;
    return false;
  }
  Message* copy() const override { return new Count(*this); }

 private:
  uint64_t* const counter_;
};

void BM_BareConditionVariableHop(benchmark::State& state) {
  benchcommon::bareConditionVariableHop(state);
}
BENCHMARK(BM_BareConditionVariableHop)->UseRealTime();

void BM_SynchronousMessageRoundTrip(benchmark::State& state) {
  ServicingViewer viewer;
  viewer.startAndWait();
  uint64_t counter = 0;
  for (auto _ : state) {
    Count message(&viewer, msg::KindSynchronous, &counter);
    viewer.dispatchControlMessage(message);
  }
  if (counter != static_cast<uint64_t>(state.iterations())) state.SkipWithError("lost messages");
}
BENCHMARK(BM_SynchronousMessageRoundTrip)->UseRealTime();

// Asynchronous posts, with a synchronous one after every `range(0)` (0:
// none); the timing ends once all have run.
void BM_AsynchronousPosts(benchmark::State& state) {
  const int64_t every = state.range(0);
  ServicingViewer viewer;
  viewer.startAndWait();
  uint64_t counter = 0;
  int64_t posted = 0;
  for (auto _ : state) {
    Count message(&viewer, msg::KindAsynchronous, &counter);
    viewer.dispatchControlMessage(message);
    if (every && ++posted % every == 0) {
      Count synchronous(&viewer, msg::KindSynchronous, &counter);
      viewer.dispatchControlMessage(synchronous);
    }
  }
  Count last(&viewer, msg::KindSynchronous, &counter);
  viewer.dispatchControlMessage(last);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AsynchronousPosts)->Arg(0)->Arg(16)->UseRealTime();

}  // namespace
