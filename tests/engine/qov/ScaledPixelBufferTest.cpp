/*
 * Tests a pixel buffer that presents a source buffer at its own size and format, filled through a
 * Scaler. Reading at the source's size and format hands out the source's own pixels. Grabbing a
 * region asks the source to update that region's bounding box, mapped back to source coordinates,
 * and then rescales only that box. A new format makes the buffer choose a converting kernel, and
 * grabbing with no kernel throws. The tests call setSource, then setPF or setSize, then
 * grabRegion, and compare the results against a reference Scaler or the scalemodel arithmetic.
 */
#include "qov/ScaledPixelBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "ScaleModel.h"
#include "plat/Exception.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "rfb/pixels/ManagedPixelBuffer.h"

namespace {

using plat::Rect;
using qov::ScaledPixelBuffer;
using qov::Scaler;
using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::RegionBox;

// A source that records the bounding box of every region it is asked to
// bring up to date.
class RecordingSource : public ManagedPixelBuffer {
 public:
  using ManagedPixelBuffer::ManagedPixelBuffer;
  // Only the extents are kept, so a test sees the one bounding box that was requested, not the
  // separate rectangles; nothing is passed on to the base class.
  void grabRegion(const rfb::Region& region) override { grabs.push_back(region.extents()); }
  std::vector<RegionBox> grabs;
};

// An empty list gives an empty region, which the tests use to check that no grab reaches the
// source.
rfb::Region regionOf(std::initializer_list<Rect> rects) {
  rfb::Region region;
  region.setFromRects(std::vector<Rect>(rects));
  return region;
}

// The pixels of r as the buffer presents them.
std::vector<uint32_t> read(const rfb::PixelBuffer& pb, const Rect& r) {
  // Each pixel goes into a uint32_t, which suits the 32-bit formats this helper is used with; the
  // 16-bit test reads into its own uint16_t vector.
  std::vector<uint32_t> out(static_cast<size_t>(r.area()));
  pb.getImage(out.data(), r);
  return out;
}

TEST(ScaledPixelBufferTest, StartsEmptyWithoutASource) {
  ScaledPixelBuffer pb;
  EXPECT_EQ(0, pb.width());
  EXPECT_EQ(0, pb.height());
  EXPECT_EQ(PixelFormat(), pb.getPF());
  EXPECT_EQ(nullptr, pb.getSource());
  EXPECT_EQ(nullptr, pb.getColourMap());
  EXPECT_EQ(nullptr, pb.getScaler().getScaleFunction());
  // An empty grab with no source must return without throwing.
  pb.grabRegion(regionOf({}));
}

TEST(ScaledPixelBufferTest, ASourceGivesItsMapAndFirstSizeAndOptionallyItsFormat) {
  rfb::ManagedColourMap cm;
  cm.resize(4);
  ManagedPixelBuffer source(PixelFormat::colourMap8(), 10, 6, &cm);

  ScaledPixelBuffer keeps;
  // Passing false keeps the default format, but the map and, because no size was set yet, the
  // source's 10x6 size are still taken.
  keeps.setSource(&source, false);
  EXPECT_EQ(PixelFormat(), keeps.getPF());
  EXPECT_EQ(&cm, keeps.getColourMap());
  EXPECT_EQ(10, keeps.width());
  EXPECT_EQ(6, keeps.height());

  ScaledPixelBuffer adopts;
  // Because the size is set before the source, the source does not overwrite it.
  adopts.setSize(5, 3);
  adopts.setSource(&source, true);
  EXPECT_EQ(PixelFormat::colourMap8(), adopts.getPF());
  EXPECT_EQ(PixelFormat::colourMap8(), adopts.getScaler().getDestinationFormat());
  EXPECT_EQ(5, adopts.width());  // a size already given is kept
  EXPECT_EQ(3, adopts.height());
}

TEST(ScaledPixelBufferTest, AtTheSourceSizeReadsAndGrabsGoStraightToTheSource) {
  RecordingSource source(PixelFormat::rgb888(), 8, 8);
  scalemodel::fillPixels(source, scalemodel::randomPixels(PixelFormat::rgb888(), 64, 5));
  ScaledPixelBuffer pb;
  pb.setSource(&source, true);

  // Equal pointers and strides show that no copy is made when size and format match the source.
  int stride = 0, sourceStride = 0;
  EXPECT_EQ(source.getPixelsR(Rect(2, 3, 5, 6), &sourceStride),
            pb.getPixelsR(Rect(2, 3, 5, 6), &stride));
  EXPECT_EQ(sourceStride, stride);
  // The two boxes (1,1,3,3) and (5,5,7,8) reach the source as a single grab of their bounding box,
  // 1,1 to 7,8.
  pb.grabRegion(regionOf({Rect(1, 1, 3, 3), Rect(5, 5, 7, 8)}));
  ASSERT_EQ(1u, source.grabs.size());
  EXPECT_EQ((RegionBox{1, 1, 7, 8}), source.grabs[0]);
}

// At the source's size but in another format the source's bytes cannot
// stand in (an 8-bit source read as 32-bit pixels would run past its rows):
// the pixels are converted instead.
TEST(ScaledPixelBufferTest, AtTheSourceSizeInAnotherFormatPixelsAreConverted) {
  RecordingSource source(PixelFormat::rgb222(), 6, 5);
  const std::vector<uint32_t> values = scalemodel::randomPixels(PixelFormat::rgb222(), 30, 8);
  scalemodel::fillPixels(source, values);
  ScaledPixelBuffer pb;
  pb.setSource(&source, false);
  pb.setPF(PixelFormat::rgb888());
  int stride = 0, sourceStride = 0;
  // A different address shows the buffer reads from its own converted copy rather than the 8-bit
  // source bytes.
  EXPECT_NE(source.getPixelsR(Rect(0, 0, 1, 1), &sourceStride),
            pb.getPixelsR(Rect(0, 0, 1, 1), &stride));

  pb.grabRegion(regionOf({pb.getRect()}));
  ASSERT_EQ(1u, source.grabs.size());
  EXPECT_EQ((RegionBox{0, 0, 6, 5}), source.grabs[0]);
  std::vector<uint32_t> expected;
  // Each rgb222 value is expected as its rounded 8-bit colour, packed back into rgb888.
  for (uint32_t v : values)
    expected.push_back(scalemodel::pixelOf(
        PixelFormat::rgb888(), nullptr, scalemodel::colourOf(PixelFormat::rgb222(), nullptr, v)));
  EXPECT_EQ(expected, read(pb, pb.getRect()));
}

TEST(ScaledPixelBufferTest, GrabbingScalesTheBoundingBoxOnly) {
  const PixelFormat pf = PixelFormat::rgb888();
  RecordingSource source(pf, 12, 9);
  const std::vector<uint32_t> before = scalemodel::randomPixels(pf, 12 * 9, 1);
  scalemodel::fillPixels(source, before);
  ScaledPixelBuffer pb;
  pb.setSource(&source, true);
  pb.setSize(8, 6);
  // This first grab fills the whole scaled image from the first set of source pixels.
  pb.grabRegion(regionOf({pb.getRect()}));

  // The reference Scaler reads the source directly, so it always gives the current source scaled,
  // whatever has been grabbed.
  Scaler reference;
  reference.setSource(&source, true);
  reference.setDestinationSize(8, 6);
  auto scaled = [&](const Rect& r) {
    std::vector<uint32_t> out(static_cast<size_t>(r.area()));
    reference.getImage(out.data(), r);
    return out;
  };
  const std::vector<uint32_t> oldImage = scaled(pb.getRect());
  EXPECT_EQ(oldImage, read(pb, pb.getRect()));

  // New source pixels show only where a region is grabbed: the bounding box
  // of two boxes, mapped to the source with its edges rounded out.
  scalemodel::fillPixels(source, scalemodel::randomPixels(pf, 12 * 9, 2));
  // The old records are cleared so that only the next grab is counted.
  source.grabs.clear();
  pb.grabRegion(regionOf({Rect(1, 1, 2, 2), Rect(4, 3, 5, 5)}));
  ASSERT_EQ(1u, source.grabs.size());
  // x: 1 * 12 / 8 = 1, ceil(5 * 12 / 8) = 8; y: 1 * 9 / 6 = 1, ceil(5 * 9 / 6) = 8.
  EXPECT_EQ((RegionBox{1, 1, 8, 8}), source.grabs[0]);
  // The bounding box of (1,1,2,2) and (4,3,5,5) in destination pixels; pixels outside it must
  // still show the old image.
  const Rect box(1, 1, 5, 5);
  const std::vector<uint32_t> newImage = scaled(pb.getRect());
  const std::vector<uint32_t> got = read(pb, pb.getRect());
  for (int y = 0; y < 6; y++) {
    for (int x = 0; x < 8; x++) {
      const size_t i = static_cast<size_t>(y) * 8 + x;
      EXPECT_EQ(box.contains(plat::Point(x, y)) ? newImage[i] : oldImage[i], got[i])
          << "pixel " << x << "," << y;
    }
  }

  source.grabs.clear();
  // An empty region sends nothing to the source.
  pb.grabRegion(regionOf({}));
  EXPECT_TRUE(source.grabs.empty());
}

TEST(ScaledPixelBufferTest, SourceBoxesAreClampedTo16Bits) {
  RecordingSource source(PixelFormat::colourMap8(), 40000, 2);
  ScaledPixelBuffer pb;
  pb.setSource(&source, true);
  pb.setSize(100, 2);
  pb.grabRegion(regionOf({Rect(80, 0, 100, 2)}));
  ASSERT_EQ(1u, source.grabs.size());
  // x runs from 80 * 40000 / 100 = 32000 to 100 * 40000 / 100 = 40000, and the right edge is
  // clamped to 32767.
  EXPECT_EQ((RegionBox{32000, 0, 32767, 2}), source.grabs[0]);  // 40000 clamped
}

TEST(ScaledPixelBufferTest, ANewFormatConvertsTheScaledPixels) {
  RecordingSource source(PixelFormat::rgb888(), 4, 4);
  const std::vector<uint32_t> values = scalemodel::randomPixels(PixelFormat::rgb888(), 16, 3);
  scalemodel::fillPixels(source, values);
  ScaledPixelBuffer pb;
  pb.setSource(&source, true);
  // The rgb888 source with an rgb565 destination picks scale32to16 once the size differs.
  pb.setPF(PixelFormat::rgb565());
  pb.setSize(2, 2);
  EXPECT_EQ(qov::scaleGeneric::scale32to16, pb.getScaler().getScaleFunction());
  pb.grabRegion(regionOf({pb.getRect()}));

  // rgb565 pixels are two bytes, so the image is read into uint16_t values.
  std::vector<uint16_t> got(4);
  pb.getImage(got.data(), pb.getRect());
  std::vector<scalemodel::Channels> colours;
  for (uint32_t v : values)
    colours.push_back(scalemodel::colourOf(PixelFormat::rgb888(), nullptr, v));
  std::vector<uint16_t> expected;
  // The model averages the 8-bit colours over the 4x4 to 2x2 overlap, then converts each result to
  // rgb565.
  for (const scalemodel::Channels& c : scalemodel::scale(colours, 4, 4, 2, 2))
    expected.push_back(
        static_cast<uint16_t>(scalemodel::pixelOf(PixelFormat::rgb565(), nullptr, c)));
  EXPECT_EQ(expected, got);
}

TEST(ScaledPixelBufferTest, WithoutAKernelGrabbingThrows) {
  // A 24 bpp source adopted as the destination format has no kernel, so scaling to 2x2 cannot
  // proceed.
  ManagedPixelBuffer source(PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0), 4, 4);
  ScaledPixelBuffer pb;
  pb.setSource(&source, true);
  pb.setSize(2, 2);
  try {
    pb.grabRegion(regionOf({Rect(0, 0, 1, 1)}));
    ADD_FAILURE() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("no scaler function", e.what());
  }
}

}  // namespace
