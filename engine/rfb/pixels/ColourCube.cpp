#include "rfb/pixels/ColourCube.h"

#include <cstddef>

#include "plat/Exception.h"

namespace rfb {

namespace {

constexpr int64_t kMaxCells = int64_t(1) << 24;

// The level of n (at least 1) that component c, clamped to 0..255 so that
// the 64-bit product stays small, rounds to.
int levelOf(int c, int n) {
  const int64_t clamped = c < 0 ? 0 : (c > 255 ? 255 : c);
  return static_cast<int>(((n - 1) * clamped + 127) / 255);
}

}  // namespace

ColourCube::ColourCube(int nr, int ng, int nb) {
  if (nr < 1 || ng < 1 || nb < 1 || int64_t(nr) * ng * nb > kMaxCells)
    throw plat::ExceptionFmt("Bad colour cube size %dx%dx%d", nr, ng, nb);
  const int n = nr * ng * nb;
  table = new uint32_t[static_cast<size_t>(n)];
  for (int i = 0; i < n; i++) table[i] = static_cast<uint32_t>(i);
  nRed = nr;
  nGreen = ng;
  nBlue = nb;
}

ColourCube::~ColourCube() {
  delete[] table;
}

void ColourCube::lookup(int index, Colour* out) const {
  if (index < 0 || index >= size()) return;
  const int bi = index % nBlue;
  const int t = index / nBlue;
  const int gi = t % nGreen;
  const int ri = t / nGreen;
  // A single level along an axis has nothing to divide; it sits at 0.
  auto level = [](int i, int n) { return n > 1 ? (i * 255 + (n - 1) / 2) / (n - 1) : 0; };
  out->r = level(ri, nRed);
  out->g = level(gi, nGreen);
  out->b = level(bi, nBlue);
}

int ColourCube::findNearest(const Colour& c) const {
  if (size() <= 0) return 0;
  // Components outside 0..255 land on the outer cells.
  const int ri = levelOf(c.r, nRed);
  const int gi = levelOf(c.g, nGreen);
  const int bi = levelOf(c.b, nBlue);
  return static_cast<int>(table[(ri * nGreen + gi) * nBlue + bi]);
}

}  // namespace rfb
