// Rows split across threads: the helper threads run each part of a job
// once, pass failures back, and a scaler allowed several threads gives
// exactly the pixels it gives on one, for fast and general kernels, whole
// images and rectangles (each large enough for two bands or more).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>
#include <vector>

#include "ScaleModel.h"
#include "qov/ScaleWorkers.h"
#include "qov/Scaler.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "rfb/pixels/ManagedPixelBuffer.h"

namespace {

using plat::Rect;
using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;

// Checks that work split into rows across threads behaves like work done on one thread. The first
// two tests drive the helper pool directly: every part of a job runs exactly once, and a part that
// throws is rethrown to the caller only after the other parts have finished. The pool must still
// take jobs after a failure. The last test renders each image with a scaler allowed several
// threads and with one, and requires identical pixels for whole images and inset rectangles.
TEST(ScaleWorkersTest, EveryPartRunsOnceInEveryJob) {
  qov::ScaleWorkers workers(3);
  for (int job = 0; job < 200; job++) {
    // Jobs cycle through 1, 2, 3 and 4 parts, so a pool of three threads is given fewer, as many
    // and more parts than it has threads.
    const int parts = 1 + job % 4;
    // Always four counters, so slots past `parts` must stay at zero. The counters are atomic
    // because parts run on different threads.
    std::vector<std::atomic<int>> runs(4);
    workers.run(parts, [&](int part) { runs[size_t(part)]++; });
    for (int part = 0; part < 4; part++)
      ASSERT_EQ(part < parts ? 1 : 0, runs[size_t(part)].load()) << job << " part " << part;
  }
}

TEST(ScaleWorkersTest, AFailingPartIsRethrownAfterAllFinish) {
  qov::ScaleWorkers workers(2);
  for (int failing = 0; failing < 3; failing++) {
    std::atomic<int> finished{0};
    // With three parts and one failing, the other two must still run before run() rethrows;
    // `failing` moves the throw through parts 0, 1 and 2.
    EXPECT_THROW(workers.run(3,
                             [&](int part) {
                               if (part == failing) throw std::runtime_error("part failed");
                               finished++;
                             }),
                 std::runtime_error);
    // Exactly two parts ran to the end, so the failure neither stopped the other parts nor ran any
    // part twice.
    EXPECT_EQ(2, finished.load());
  }
  // Still serving afterwards.
  std::atomic<int> runs{0};
  workers.run(3, [&](int) { runs++; });
  EXPECT_EQ(3, runs.load());
}

// Renders rectangle r into a new buffer of r's size, using the stride the buffer reports, and
// returns its pixels as a flat vector to compare.
std::vector<uint32_t> scaled(qov::Scaler& scaler, const PixelFormat& pf, const Rect& r) {
  ManagedPixelBuffer out(pf, r.width(), r.height());
  int stride = 0;
  scaler.getImage(out.getPixelsRW(out.getRect(), &stride), r, stride);
  return scalemodel::pixelsOf(out);
}

TEST(ScalerThreadsTest, SplitRowsGiveThePixelsOfOneThread) {
  rfb::ManagedColourMap map;
  map.resize(64);
  // A 64-entry map of distinct colours, so the case that converts to a colour map has to pick
  // entries rather than copy values.
  for (int i = 0; i < 64; i++) map.setColour(i, rfb::Colour(i * 4, 255 - i * 4, (i * 37) % 256));
  const struct {
    const char* name;
    PixelFormat src, dst;
    rfb::ColourMap* dstMap;
    int sw, sh, dw, dh;
  } cases[] = {
      {"rgb888 1.5x", PixelFormat::rgb888(), PixelFormat::rgb888(), nullptr, 600, 330, 400, 220},
      {"rgb565 2x", PixelFormat::rgb565(), PixelFormat::rgb565(), nullptr, 640, 420, 320, 210},
      {"bgr888 odd ratio", PixelFormat::bgr888(), PixelFormat::bgr888(), nullptr, 601, 401, 400,
       267},
      {"rgb888 to a colour map", PixelFormat::rgb888(), PixelFormat::colourMap8(), &map, 450, 300,
       300, 220},
      {"enlarging", PixelFormat::rgb888(), PixelFormat::rgb888(), nullptr, 160, 120, 400, 300},
  };
  for (const auto& c : cases) {
    ManagedPixelBuffer source(c.src, c.sw, c.sh);
    scalemodel::fillPixels(source, scalemodel::randomPixels(c.src, size_t(c.sw) * c.sh, 3));
    qov::Scaler scaler;
    scaler.setSource(&source, false);
    scaler.setDestinationFormat(c.dst, c.dstMap);
    scaler.setDestinationSize(c.dw, c.dh);
    // `part` starts at 7,11 and stops short of the far edges, so bands and row offsets no longer
    // line up with the image's origin.
    const Rect whole(0, 0, c.dw, c.dh), part(7, 11, c.dw - 5, c.dh - 3);
    // Both reference results are taken before setThreads is ever called.
    const std::vector<uint32_t> oneWhole = scaled(scaler, c.dst, whole);
    const std::vector<uint32_t> onePart = scaled(scaler, c.dst, part);
    // 1 comes last, so going back to a single thread after several must give the same pixels too.
    for (int threads : {2, 3, 4, 1}) {
      scaler.setThreads(threads);
      EXPECT_EQ(oneWhole, scaled(scaler, c.dst, whole)) << c.name << " on " << threads;
      EXPECT_EQ(onePart, scaled(scaler, c.dst, part)) << c.name << " on " << threads;
    }
  }
}

}  // namespace
