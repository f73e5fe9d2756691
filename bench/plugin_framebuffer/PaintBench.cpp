// A whole paint of a 1080p frame through the painter and the stand-in
// browser (image, copy under the frame buffer's read side, ReplaceContents,
// Flush, the page shown the surface, the completion on the loop), beside
// the copy alone into a kept image: the goal is a paint within 1.1 of the
// copy. The paint also reports how long it held the read side, the time
// the engine's drawing may wait for a paint (lock_hold_us, a mean).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "browser/Browser.h"
#include "framebuffer/FrameBufferUtils.h"
#include "framebuffer/GraphicsContextManager.h"
#include "pp/ImageData.h"
#include "pp/Instance.h"
#include "pp/View.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "support/browser/ScriptedModule.h"
#include "thread/Lock.h"

namespace {

namespace fbu = nacl::FrameBufferUtils;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kWidth = 1920, kHeight = 1080;

// Lets every flush go at once.
class LettingPage : public browser::Page {
 public:
  void onMessage(const pp::Var&) override {}
  void onFlush(const pp::Surface& surface, pp::FlushCompletion) override {
    benchmark::DoNotOptimize(surface.pixels.get());
  }
};

// A native frame buffer whose read side times each hold.
class TimedFrameBuffer : public viewer::ViewerNativeFrameBuffer {
 public:
  class TimedSide : public thread::Lockable {
   public:
    explicit TimedSide(thread::Lockable& inner) : inner_(inner) {}
    void lock() override {
      inner_.lock();
      since_ = Clock::now();
    }
    void unlock() override {
      held += Clock::now() - since_;
      ++holds;
      inner_.unlock();
    }
    Clock::duration held{};
    int64_t holds = 0;

   private:
    thread::Lockable& inner_;
    Clock::time_point since_;
  };

  TimedFrameBuffer() : ViewerNativeFrameBuffer(fbu::convert()), read(ViewerNativeFrameBuffer::getReadLockable()) {
    thread::Lock lock(getWriteLockable());
    resize(kWidth, kHeight);
  }
  thread::Lockable& getReadLockable() override { return read; }

  TimedSide read;
};

struct Stage {
  Stage() {
    browser.loadModule([this] { return new support::ScriptedModule(script); });
    instance = browser.instance(browser.createInstance(page));
    painter = std::make_unique<nacl::GraphicsContextManager>(instance);
    painter->onViewChange(instance, pp::View(pp::Rect(0, 0, kWidth, kHeight)));
  }
  ~Stage() {
    painter.reset();
    browser.pumpUntilIdle();
  }
  support::ModuleScript script;
  LettingPage page;
  browser::Browser browser;
  pp::Instance* instance = nullptr;
  std::unique_ptr<nacl::GraphicsContextManager> painter;
};

void BM_WholePaint(benchmark::State& state) {
  Stage stage;
  auto frame = std::make_shared<TimedFrameBuffer>();
  std::shared_ptr<viewer::ViewerFrameBuffer> given = frame;
  for (auto _ : state) {
    if (stage.painter->render(given) != nacl::RenderPending) state.SkipWithError("not painted");
    stage.browser.pumpUntilIdle();
  }
  state.counters["lock_hold_us"] =
      std::chrono::duration<double, std::micro>(frame->read.held).count() /
      static_cast<double>(frame->read.holds);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_WholePaint)->Unit(benchmark::kMicrosecond);

// The copy alone into 1 kept image, or into 2 in turn: a paint's images
// alternate the same way (the surface keeps the last one while the next is
// filled), so 2 is the same memory traffic as the paint.
void BM_CopyAlone(benchmark::State& state) {
  Stage stage;
  std::shared_ptr<viewer::ViewerFrameBuffer> frame = std::make_shared<TimedFrameBuffer>();
  pp::ImageData images[2];
  for (pp::ImageData& image : images)
    image = pp::ImageData(stage.instance, pp::ImageData::GetNativeImageDataFormat(),
                          pp::Size(kWidth, kHeight), false);
  const int64_t count = state.range(0);
  int64_t next = 0;
  for (auto _ : state) {
    if (!fbu::copyFrameBuffer(frame, images[next++ % count])) state.SkipWithError("refused");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_CopyAlone)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
