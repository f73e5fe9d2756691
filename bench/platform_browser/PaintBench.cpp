// One paint of a 1920×1080 frame through the stand-in, beside a memcpy of the
// frame's bytes (the limit: a paint that copied the pixels once would cost
// that much more than the copy the plug-in makes itself).
//   BM_ImageData        a native-format image, not zeroed, made and released
//                       (pixels from the pool).
//   BM_PaintCycle       image, ReplaceContents, Flush, the page shown the
//                       surface, and the completion run on the loop.
//   BM_MemcpyFrame      memcpy of the frame's 8 294 400 bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "browser/Browser.h"
#include "pp/CompletionCallback.h"
#include "pp/Graphics2D.h"
#include "pp/ImageData.h"
#include "pp/Instance.h"
#include "support/browser/ScriptedModule.h"

namespace {

const pp::Size kFrame(1920, 1080);
constexpr std::size_t kFrameBytes = 1920u * 1080u * 4u;

// Keeps nothing it is shown.
class BlankPage : public browser::Page {
 public:
  void onMessage(const pp::Var&) override {}
  void onFlush(const pp::Surface& surface, pp::FlushCompletion) override {
    benchmark::DoNotOptimize(surface.pixels.get());
  }
};

struct Stage {
  Stage() {
    browser.loadModule([this] { return new support::ScriptedModule(script); });
    instance = browser.instance(browser.createInstance(page));
  }
  support::ModuleScript script;
  BlankPage page;
  browser::Browser browser;
  pp::Instance* instance = nullptr;
};

void BM_ImageData(benchmark::State& state) {
  Stage stage;
  for (auto _ : state) {
    pp::ImageData image(stage.instance, pp::ImageData::GetNativeImageDataFormat(), kFrame, false);
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_ImageData);

void BM_PaintCycle(benchmark::State& state) {
  Stage stage;
  pp::Graphics2D graphics(stage.instance, kFrame, true);
  stage.instance->BindGraphics(graphics);
  std::uint64_t completed = 0;
  auto onFlushed = [](void* data, std::int32_t) { ++*static_cast<std::uint64_t*>(data); };
  for (auto _ : state) {
    pp::ImageData image(stage.instance, pp::ImageData::GetNativeImageDataFormat(), kFrame, false);
    graphics.ReplaceContents(&image);
    graphics.Flush(pp::CompletionCallback(onFlushed, &completed));
    stage.browser.pumpUntilIdle();
  }
  if (completed != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("lost");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_PaintCycle);

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<std::uint8_t> from(kFrameBytes, 1);
  std::vector<std::uint8_t> to(kFrameBytes, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_MemcpyFrame);

}  // namespace
