// Prints, for desktops scaled into views of many sizes, where the module's
// painting places the desktop and the desktop pixel it draws under each
// view column and row (the nearest edge's in the bars), for the check that
// the page's pointer arithmetic says the same. One case per line:
//   W H w h x y width height | column pixels ... | row pixels ...
// (decimal; a picture of no pixels has none after its bars).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "framebuffer/FrameBufferUtils.h"

namespace fbu = nacl::FrameBufferUtils;

namespace {

void printAxis(uint32_t view, uint32_t offset, uint32_t picture, uint32_t frame) {
  std::printf(" |");
  if (picture == 0) return;
  for (uint32_t v = 0; v < view; ++v) {
    const int64_t inside = std::min<int64_t>(std::max<int64_t>(v, offset), offset + picture - 1);
    std::printf(" %lld", static_cast<long long>(fbu::framePixelUnder(inside, offset, picture, frame)));
  }
}

}  // namespace

int main() {
  struct Case {
    uint32_t W, H, w, h;
  };
  std::vector<Case> cases = {
      {320, 240, 320, 240},   {320, 240, 1000, 650}, {320, 240, 563, 869},
      {320, 240, 760, 503},   {1920, 1080, 800, 600}, {1920, 1080, 1366, 701},
      {37, 23, 101, 67},      {1, 1, 7, 5},          {9, 4, 1, 1},
      {100, 1, 50, 50},       {4095, 3, 4096, 4},    {65535, 2, 999, 1},
  };
  std::mt19937 random(79);
  std::uniform_int_distribution<uint32_t> desktopSide(1, 2000), viewSide(1, 1200);
  for (int n = 0; n < 200; ++n)
    cases.push_back({desktopSide(random), desktopSide(random), viewSide(random), viewSide(random)});
  for (const Case& c : cases) {
    const fbu::Placement p = fbu::placeFrame(c.W, c.H, c.w, c.h);
    std::printf("%u %u %u %u %u %u %u %u", c.W, c.H, c.w, c.h, p.x, p.y, p.width, p.height);
    printAxis(c.w, p.x, p.width, c.W);
    printAxis(c.h, p.y, p.height, c.H);
    std::printf("\n");
  }
  return 0;
}
