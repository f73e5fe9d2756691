// PNG files as rfb-client writes and image-compare reads them: exact round
// trips with and without alpha, no half-written file left behind, and one
// clear error naming the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "support/files/TempFolder.h"
#include "toolbase/PngFile.h"

namespace {

using toolbase::RgbaImage;

// Each test works in its own temporary folder, and path() joins a file name onto it.
class PngFileTest : public ::testing::Test {
 protected:
  // An empty folder path means the folder could not be made, so the test stops before path()
  // yields names directly under the root.
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  std::string path(const char* name) const { return folder_.path() + "/" + name; }

  support::TempFolder folder_{"pngfiletest"};
};

// Each channel follows its own formula, so swapped or dropped channels show up in the round trip.
// The casts keep the low byte: at x=7, y=0 red is 259, stored as 3. Alpha varies too (x*16+y), so
// alpha written as opaque is caught.
RgbaImage sample(int w, int h) {
  RgbaImage image(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = image.at(x, y);
      p[0] = static_cast<uint8_t>(x * 37 + y);
      p[1] = static_cast<uint8_t>(y * 91);
      p[2] = static_cast<uint8_t>(x ^ y);
      p[3] = static_cast<uint8_t>(x * 16 + y);
    }
  return image;
}

// Gives the runtime_error's message, or "" when f throws nothing; other exception types pass
// through.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST_F(PngFileTest, RoundTripsEveryByte) {
  struct Case {
    int w, h;
    bool alpha;
  } cases[] = {{1, 1, false}, {1, 1, true}, {17, 5, false}, {33, 20, true}, {640, 3, false}};
  for (const Case& c : cases) {
    const RgbaImage written = sample(c.w, c.h);
    toolbase::writePng(path("a.png"), written, c.alpha);
    const RgbaImage read = toolbase::readPng(path("a.png"));
    ASSERT_EQ(read.width, c.w);
    ASSERT_EQ(read.height, c.h);
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++)
        for (int i = 0; i < 4; i++) {
          // Without alpha the reader must give 255 whatever was written: at (1,0) the written
          // alpha 16 reads back as 255.
          const int expected = i < 3 || c.alpha ? written.at(x, y)[i] : 255;
          ASSERT_EQ(read.at(x, y)[i], expected)
              << c.w << "x" << c.h << " alpha " << c.alpha << " at " << x << "," << y;
        }
  }
}

// A 50x50 picture is replaced by a 3x2 one; reading width 3 shows the second write replaced the
// first.
TEST_F(PngFileTest, LeavesNoPartialFileAndReplacesWhole) {
  toolbase::writePng(path("a.png"), sample(50, 50), false);
  toolbase::writePng(path("a.png"), sample(3, 2), true);
  EXPECT_NE(access(path("a.png.partial").c_str(), F_OK), 0);
  EXPECT_EQ(toolbase::readPng(path("a.png")).width, 3);
}

TEST_F(PngFileTest, FailuresNameTheFile) {
  // A folder that does not exist makes the write fail with "cannot write" and the path.
  const std::string missingDir = path("no/such/dir.png");
  EXPECT_NE(errorOf([&] {
              toolbase::writePng(missingDir, sample(2, 2), false);
            }).find("cannot write " + missingDir),
            std::string::npos);
  EXPECT_NE(errorOf([&] {
              toolbase::writePng(path("a.png"), RgbaImage(), false);
            }).find("no picture of a usable size"),
            std::string::npos);
  // A 4x4 picture needs 64 bytes, but only 3 are kept; the write must throw, and since no write in
  // this test succeeded, no a.png may exist.
  RgbaImage inconsistent(4, 4);
  inconsistent.pixels.resize(3);
  EXPECT_NE(errorOf([&] { toolbase::writePng(path("a.png"), inconsistent, false); }), "");
  EXPECT_NE(access(path("a.png").c_str(), F_OK), 0);

  // A text file with a .png name must fail with "cannot read" and its path.
  std::ofstream(path("text.png")) << "not a picture";
  EXPECT_NE(errorOf([&] {
              toolbase::readPng(path("text.png"));
            }).find("cannot read " + path("text.png")),
            std::string::npos);
  EXPECT_NE(errorOf([&] { toolbase::readPng(path("absent.png")); }), "");
}

}  // namespace
