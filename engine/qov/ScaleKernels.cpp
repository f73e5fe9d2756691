#include "qov/ScaleKernels.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace qov {

namespace {

// ---- reciprocal forms ----

// The form's value for every t must follow R, a non-decreasing step
// function; the form is non-decreasing too, so it is enough to check the
// first and last t of every step.
struct Steps {
  explicit Steps(uint32_t n, uint32_t g) : tmax(255 * (n / g)) {
    uint32_t previous = reciprocalAverage(n, g, 0);
    points.push_back({0, previous});
    for (uint32_t t = 1; t <= tmax; t++) {
      const uint32_t v = reciprocalAverage(n, g, t);
      if (v != previous) {
        points.push_back({t - 1, previous});
        points.push_back({t, v});
        previous = v;
      }
    }
    points.push_back({tmax, previous});
  }
  struct Point {
    uint32_t t, value;
  };
  uint32_t tmax;
  std::vector<Point> points;
};

// The lowest add that makes mul fit every step point, if any.
bool fitAdd(const Steps& steps, uint32_t shiftIn, uint32_t shiftOut, uint64_t mul, uint16_t* add) {
  const uint64_t unit = uint64_t(1) << (16 + shiftOut);
  int64_t lo = 0, hi = 65535 - (int64_t(steps.tmax) << shiftIn);
  for (const Steps::Point& p : steps.points) {
    const int64_t x = int64_t(p.t) << shiftIn;
    // value * unit <= (x + add) * mul < (value + 1) * unit
    const int64_t least = int64_t((p.value * unit + mul - 1) / mul) - x;
    const int64_t most = int64_t(((p.value + 1) * unit + mul - 1) / mul) - 1 - x;
    if (least > lo) lo = least;
    if (most < hi) hi = most;
    if (lo > hi) return false;
  }
  *add = static_cast<uint16_t>(lo);
  return true;
}

bool searchForm(uint32_t n, uint32_t g, ReciprocalForm* form) {
  const Steps steps(n, g);
  if (steps.tmax == 0 || steps.tmax > 65535) return false;
  // The slope of R, per unit of t.
  const double slope = double(g) * double((uint32_t(1) << 24) / n) / double(1 << 24);
  uint32_t maxShiftIn = 0;
  while ((steps.tmax << (maxShiftIn + 1)) <= 65535) maxShiftIn++;
  // Cheapest first: no shifts, then one, then both.
  for (uint32_t cost = 0; cost <= 2 * 15; cost++) {
    for (uint32_t shiftIn = 0; shiftIn <= maxShiftIn && shiftIn <= cost; shiftIn++) {
      const uint32_t shiftOut = cost - shiftIn;
      if (shiftOut > 15) continue;
      const double scale = double(uint64_t(1) << (16 + shiftOut)) / double(1u << shiftIn);
      const double centre = slope * scale;
      // Two floors of straight lines agree over 0..tmax only when their
      // slopes differ by less than about 1 / tmax.
      const double spread = scale / steps.tmax + 2;
      int64_t first = int64_t(centre - spread), last = int64_t(centre + spread) + 1;
      if (first < 1) first = 1;
      if (last > 65535) last = 65535;
      for (int withAdd = 0; withAdd < 2; withAdd++) {
        for (int64_t mul = first; mul <= last; mul++) {
          uint16_t add = 0;
          if (!fitAdd(steps, shiftIn, shiftOut, uint64_t(mul), &add) || (add && !withAdd)) continue;
          form->shiftIn = static_cast<uint16_t>(shiftIn);
          form->shiftOut = static_cast<uint16_t>(shiftOut);
          form->mul = static_cast<uint16_t>(mul);
          form->add = add;
          for (uint32_t t = 0; t <= steps.tmax; t++)
            if (form->apply(t) != reciprocalAverage(n, g, t)) return false;
          return true;
        }
      }
    }
  }
  return false;
}

// Forms found by this thread, most recent first: a scaler asks for the
// same two sizes at every call.
struct FormCache {
  struct Entry {
    uint32_t n = 0, g = 0;
    bool found = false;
    ReciprocalForm form;
  };
  Entry entries[8];
  int next = 0;
};

thread_local FormCache formCache;

bool cachedForm(uint32_t n, uint32_t g, ReciprocalForm* form) {
  for (const FormCache::Entry& e : formCache.entries) {
    if (e.n == n && e.g == g) {
      *form = e.form;
      return e.found;
    }
  }
  FormCache::Entry& e = formCache.entries[formCache.next];
  formCache.next = (formCache.next + 1) % 8;
  e.n = n;
  e.g = g;
  e.found = searchForm(n, g, &e.form);
  *form = e.form;
  return e.found;
}

// ---- equal sizes ----

// Whether averaging n units of a value v gives v back for every v up to
// max, with the general kernels' arithmetic.
bool averagesAreIdentity(uint32_t n, uint32_t max) {
  const uint64_t factor = (uint64_t(1) << 24) / n;
  for (uint64_t v = 0; v <= max; v++)
    if ((((v * n) + n / 2) * factor) >> 24 != v) return false;
  return true;
}

template <typename T>
void copyMasked(int w, int h, uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src,
                ptrdiff_t srcRowBytes, T mask) {
  if (mask == T(~T(0))) {
    for (int y = 0; y < h; y++, dst += dstRowBytes, src += srcRowBytes)
      memcpy(dst, src, size_t(w) * sizeof(T));
    return;
  }
  for (int y = 0; y < h; y++, dst += dstRowBytes, src += srcRowBytes) {
    for (int x = 0; x < w; x++) {
      T v;
      memcpy(&v, src + x * sizeof(T), sizeof(T));
      v &= mask;
      memcpy(dst + x * sizeof(T), &v, sizeof(T));
    }
  }
}

bool copyEqualSizes(int w, int h, uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src,
                    ptrdiff_t srcRowBytes, const rfb::PixelFormat& pf, int n, int rows) {
  const uint32_t maxes[3] = {pf.redMax, pf.greenMax, pf.blueMax};
  for (uint32_t max : maxes)
    if (!averagesAreIdentity(uint32_t(n), max) || !averagesAreIdentity(uint32_t(rows), max))
      return false;
  const uint32_t mask = uint32_t(pf.redMax) << pf.redShift |
                        uint32_t(pf.greenMax) << pf.greenShift |
                        uint32_t(pf.blueMax) << pf.blueShift;
  switch (pf.bpp) {
    case 8:
      copyMasked<uint8_t>(w, h, dst, dstRowBytes, src, srcRowBytes, uint8_t(mask));
      return true;
    case 16:
      copyMasked<uint16_t>(w, h, dst, dstRowBytes, src, srcRowBytes, uint16_t(mask));
      return true;
    case 32:
      copyMasked<uint32_t>(w, h, dst, dstRowBytes, src, srcRowBytes, mask);
      return true;
    default:
      return false;
  }
}

// ---- averaging by rows ----

// Walks `count` destination cells of `cell` units from `offset` units into
// source cells of `sourceCell` units, without dividing per cell: calls
// take(i, first, w0, rest) with the first source cell met, the overlap with
// it and the units past its end; stops at the first false.
template <typename Take>
bool walkCells(int64_t offset, int count, int64_t cell, int64_t sourceCell, Take take) {
  int64_t first = offset / sourceCell, end = (first + 1) * sourceCell, c0 = offset;
  for (int i = 0; i < count; i++, c0 += cell) {
    while (end <= c0) {
      first++;
      end += sourceCell;
    }
    const int64_t c1 = c0 + cell;
    if (!take(i, first, c1 <= end ? cell : end - c0, c1 <= end ? 0 : c1 - end)) return false;
  }
  return true;
}

// Taps of `count` destination cells of `cell` units from `offset` units into
// source cells of `sourceCell` units, weights in units of `unit` (which
// divides all three); false when a cell meets more than two source cells or
// a weight exceeds 127.
bool planTaps(int64_t offset, int count, int64_t cell, int64_t sourceCell, int64_t unit,
              ScaleTap* taps) {
  const int64_t sc = sourceCell / unit;
  return walkCells(offset / unit, count, cell / unit, sc,
                   [taps, sc](int i, int64_t first, int64_t w0, int64_t rest) {
                     if (rest > sc || w0 > 127 || rest > 127) return false;
                     taps[i] = {static_cast<int32_t>(first), static_cast<uint8_t>(w0),
                                static_cast<uint8_t>(rest)};
                     return true;
                   });
}

// The same with whole weights: false when a cell meets more than three
// source cells or a weight exceeds 32767 (the vector steps' signed 16-bit
// multipliers).
bool planWideTaps(int64_t offset, int count, int64_t cell, int64_t sourceCell, WideTap* taps) {
  return walkCells(offset, count, cell, sourceCell,
                   [taps, sourceCell](int i, int64_t first, int64_t w0, int64_t rest) {
                     if (rest > 2 * sourceCell) return false;
                     const int64_t w1 = rest < sourceCell ? rest : sourceCell;
                     const int64_t w2 = rest - w1;
                     if (w0 > 32767 || w1 > 32767 || w2 > 32767) return false;
                     taps[i] = {static_cast<int32_t>(first),
                                {static_cast<uint16_t>(w0), static_cast<uint16_t>(w1),
                                 static_cast<uint16_t>(w2)}};
                     return true;
                   });
}

// Bytes of a 32-bit pixel that hold the red, green and blue channels of a
// layout of whole-byte channels; false for any other layout.
bool channelBytes(const rfb::PixelFormat& pf, bool keep[4]) {
  if (pf.redMax != 255 || pf.greenMax != 255 || pf.blueMax != 255) return false;
  const int shifts[3] = {pf.redShift, pf.greenShift, pf.blueShift};
  for (int k = 0; k < 4; k++) keep[k] = false;
  for (int s : shifts) {
    if (s % 8 || keep[s / 8]) return false;
    keep[s / 8] = true;
  }
  return true;
}

// Whether the columns repeat every four with pairs that read within four
// pixels (see HorizontalPlan); `columns` is the row's width in pixels that
// may be read, or -1 when any pixel up to four past the last may be.
void planPeriod(const ScaleTap* taps, int w, int columns, HorizontalPlan* plan) {
  plan->period = 0;
  plan->periodicColumns = 0;
  if (w < 8) return;
  for (int pair = 0; pair < 2; pair++) {
    const ScaleTap& a = taps[2 * pair];
    const ScaleTap& b = taps[2 * pair + 1];
    plan->pairOffsets[pair] = b.first - a.first;
    if (b.first - a.first + (b.w1 ? 1 : 0) > 3) return;
  }
  const int period = taps[4].first - taps[0].first;
  for (int x = 4; x < w; x++) {
    const ScaleTap& t = taps[x];
    const ScaleTap& before = taps[x - 4];
    if (t.first != before.first + period || t.w0 != before.w0 || t.w1 != before.w1) return;
  }
  int usable = w - w % 8;
  if (columns >= 0)
    while (usable > 0 && taps[usable - 2].first + 3 >= columns) usable -= 8;
  plan->period = period;
  plan->periodicColumns = usable;
}

// What either path works out before its rows depends on the call's
// geometry alone. A scaler asks for the same block at every call (a frame
// at a time), so each path keeps its last one per thread.
struct CallKey {
  int w, h;
  int64_t offsetX, offsetY;
  int srcW, srcH, dstW, dstH;
  const ScaleRowSteps* steps;
  unsigned keep;  // a bit per kept byte
  bool sixteen;
  bool operator==(const CallKey& o) const {
    return w == o.w && h == o.h && offsetX == o.offsetX && offsetY == o.offsetY && srcW == o.srcW &&
           srcH == o.srcH && dstW == o.dstW && dstH == o.dstH && steps == o.steps &&
           keep == o.keep && sixteen == o.sixteen;
  }
};

struct WideSetup {
  bool valid = false;
  CallKey key{};
  bool fits = false;  // whether the taps suit the path
  WidePlan plan{};
  int srcColumns = 0;
  int64_t srcRows = 0;
  bool severalRows = false;
  bool rowsIn16Bits = false;
  bool grouped = false;  // whether the rows go by groups (ScaleRowSteps::wideGroupRows)
  ReciprocalForm rowForm;
};

// The same for the path with 16-bit averages.
struct SimpleSetup {
  bool valid = false;
  CallKey key{};
  bool fits = false;  // whether the taps and averages suit the path
  HorizontalPlan plan{};
  ReciprocalForm vertical;
  int srcColumns = 0;
  bool direct = false;
  // Whether the rows go by groups (ScaleRowSteps::groupRows), each source
  // row read by one group only.
  bool grouped = false;
};

// Per-thread memory of the row steps, grown to the widest call.
struct Scratch {
  std::vector<ScaleTap> columns, rows;
  std::vector<RowGroup> groups;
  std::vector<ScaleTap> wideRowPairs;  // the whole-sum path's rows as pairs
  std::vector<RowGroup> wideGroups;
  std::vector<int8_t> weights8;
  std::vector<int16_t> weights16;
  std::vector<WideTap> wideColumns, wideRows;
  std::vector<int16_t> wideWeights;
  std::vector<uint8_t> averaged[2 + kWideRows];  // averaged source rows
  std::vector<uint8_t> spread;                   // a 16-bit source row as 4-byte pixels
  std::vector<uint8_t> combined;                 // a 16-bit destination row before packing
  WideSetup wide;      // the last whole-sum call's; its plan points into the vectors above
  SimpleSetup simple;  // the same for the 16-bit path
};

thread_local Scratch scratch;

// Room the vector steps may write or read past the last pixel of a row.
constexpr size_t kSlack = 64;

// Splits h destination rows into groups of consecutive rows that read at
// most three consecutive source rows; false when a source row would be
// read by two groups (averaged twice) and the rows are better averaged once
// into rows of averages.
bool planGroups(const ScaleTap* rows, int h, std::vector<RowGroup>* groups) {
  groups->clear();
  int64_t read = -1;  // the last source row read by the groups so far
  for (int y = 0; y < h;) {
    RowGroup g{};
    g.first = rows[y].first;
    if (g.first <= read) return false;
    int32_t last = g.first;
    int count = 0;
    for (; count < RowGroup::kMaxRows && y + count < h; count++) {
      const ScaleTap& t = rows[y + count];
      const int32_t reach = std::max(last, t.first + (t.w1 ? 1 : 0));
      if (reach - g.first >= 3) break;
      last = reach;
    }
    g.sources = static_cast<uint8_t>(last - g.first + 1);
    g.count = static_cast<uint8_t>(count);
    for (int j = 0; j < count; j++) {
      const ScaleTap& t = rows[y + j];
      const int at = t.first - g.first;
      // A row of one source row weighs 0 on one side of the pair that
      // holds it.
      const int pair = std::min(at, std::max(0, g.sources - 2));
      const uint32_t w0 = t.w0, w1 = t.w1;
      g.pair[j] = static_cast<uint8_t>(pair);
      g.weights[j] = static_cast<uint16_t>(at == pair ? (w0 | w1 << 8) : w0 << 8);
    }
    read = last;
    groups->push_back(g);
    y += count;
  }
  return true;
}

// Works out a whole-sum call's taps, weights and plan into the thread's
// scratch and `setup`; false when the taps do not suit the path.
bool planWide(int w, int h, const ScaleRowSteps& steps, const bool keep[4], bool sixteen,
              int64_t offsetX, int64_t offsetY, int srcW, int srcH, int dstW, int dstH,
              WideSetup* setup) {
  Scratch& s = scratch;
  if (s.wideColumns.size() < size_t(w)) s.wideColumns.resize(size_t(w));
  if (s.wideRows.size() < size_t(h)) s.wideRows.resize(size_t(h));
  if (!planWideTaps(offsetX, w, srcW, dstW, s.wideColumns.data()) ||
      !planWideTaps(offsetY, h, srcH, dstH, s.wideRows.data()))
    return false;
  const size_t weightCount = 32 * (size_t(w) / 2 + 1);
  if (s.wideWeights.size() < weightCount) s.wideWeights.resize(weightCount);
  for (int x = 0; x < w; x++) {
    const WideTap& t = s.wideColumns[size_t(x)];
    int16_t* weights = s.wideWeights.data() + wideWeightIndex(x);
    for (int k = 0; k < 4; k++) {
      weights[2 * k] = keep[k] ? int16_t(t.w[0]) : 0;
      weights[2 * k + 1] = keep[k] ? int16_t(t.w[1]) : 0;
      weights[16 + 2 * k] = keep[k] ? int16_t(t.w[2]) : 0;
      weights[16 + 2 * k + 1] = 0;
    }
  }
  const WideTap& last = s.wideColumns[size_t(w) - 1];
  const int srcColumns = last.first + (last.w[2] ? 3 : last.w[1] ? 2 : 1);
  // A spread row has slack for the four pixels a column reads.
  const int readable = sixteen ? srcColumns + int(kSlack / 4) : srcColumns;
  WidePlan& plan = setup->plan;
  plan = WidePlan();
  plan.taps = s.wideColumns.data();
  plan.weights = s.wideWeights.data();
  plan.w = w;
  plan.vectorColumns = w;
  while (plan.vectorColumns > 0 &&
         s.wideColumns[size_t(plan.vectorColumns) - 1].first + 4 > readable)
    plan.vectorColumns--;
  plan.third = false;
  for (int x = 0; x < w && !plan.third; x++) plan.third = s.wideColumns[size_t(x)].w[2] != 0;
  plan.average = {uint32_t(srcW) / 2, (uint32_t(1) << 24) / uint32_t(srcW)};
  // Several rows a pass where the steps take them (not 16-bit rows, which
  // are spread one at a time).
  setup->severalRows = steps.wideHorizontalRows && !sixteen;
  if (setup->severalRows) steps.planWide(&plan, srcColumns);
  setup->srcColumns = srcColumns;
  const WideTap& lastRow = s.wideRows[size_t(h) - 1];
  setup->srcRows = lastRow.first + (lastRow.w[2] ? 3 : lastRow.w[1] ? 2 : 1);
  // The rows in 16-bit lanes when their overlaps, in units of the common
  // divisor, fit a byte and the reciprocal has a 16-bit form.
  const uint32_t unitY = static_cast<uint32_t>(std::gcd(srcH, dstH));
  bool rowsIn16Bits = findReciprocalForm(uint32_t(srcH), unitY, &setup->rowForm);
  for (int y = 0; y < h && rowsIn16Bits; y++)
    for (uint16_t weight : s.wideRows[size_t(y)].w)
      if (weight / unitY > 127) rowsIn16Bits = false;
  if (rowsIn16Bits)
    for (int y = 0; y < h; y++)
      for (uint16_t& weight : s.wideRows[size_t(y)].w)
        weight = static_cast<uint16_t>(weight / unitY);
  setup->rowsIn16Bits = rowsIn16Bits;
  // By groups where the steps take them and every row meets at most two
  // source rows.
  setup->grouped = rowsIn16Bits && setup->severalRows && plan.byteSums && steps.wideGroupRows;
  if (setup->grouped) {
    if (s.wideRowPairs.size() < size_t(h)) s.wideRowPairs.resize(size_t(h));
    for (int y = 0; y < h && setup->grouped; y++) {
      const WideTap& t = s.wideRows[size_t(y)];
      setup->grouped = t.w[2] == 0;
      s.wideRowPairs[size_t(y)] = {t.first, uint8_t(t.w[0]), uint8_t(t.w[1])};
    }
    setup->grouped = setup->grouped && planGroups(s.wideRowPairs.data(), h, &s.wideGroups);
  }
  return true;
}

// Works out a 16-bit path call's taps, weights and plan into the thread's
// scratch and `setup`; false when they do not suit the path.
bool planSimple(int w, int h, const ScaleRowSteps& steps, const bool keep[4], bool sixteen,
                int64_t offsetX, int64_t offsetY, int srcW, int srcH, int dstW, int dstH,
                SimpleSetup* setup) {
  const int64_t unitX = std::gcd(srcW, dstW), unitY = std::gcd(srcH, dstH);
  HorizontalPlan& plan = setup->plan;
  plan = HorizontalPlan();
  Scratch& s = scratch;
  if (s.columns.size() < size_t(w)) s.columns.resize(size_t(w));
  if (s.rows.size() < size_t(h)) s.rows.resize(size_t(h));
  if (!findReciprocalForm(uint32_t(srcW), uint32_t(unitX), &plan.form) ||
      !findReciprocalForm(uint32_t(srcH), uint32_t(unitY), &setup->vertical) ||
      !planTaps(offsetX, w, srcW, dstW, unitX, s.columns.data()) ||
      !planTaps(offsetY, h, srcH, dstH, unitY, s.rows.data()))
    return false;

  // Per column, the weights for every byte of a pixel.
  if (s.weights8.size() < size_t(w) * 8) {
    s.weights8.resize(size_t(w) * 8);
    s.weights16.resize(size_t(w) * 8);
  }
  for (int x = 0; x < w; x++) {
    const ScaleTap& t = s.columns[size_t(x)];
    for (int k = 0; k < 4; k++) {
      const int8_t w0 = keep[k] ? int8_t(t.w0) : 0, w1 = keep[k] ? int8_t(t.w1) : 0;
      s.weights8[size_t(x) * 8 + 2 * k] = w0;
      s.weights8[size_t(x) * 8 + 2 * k + 1] = w1;
      s.weights16[size_t(x) * 8 + 2 * k] = w0;
      s.weights16[size_t(x) * 8 + 2 * k + 1] = w1;
    }
  }
  // The source rectangle is exactly as wide as the columns reach; a column
  // may read the pixel after its first only below that width (a spread row
  // has slack).
  const int srcColumns = s.columns[size_t(w) - 1].first + (s.columns[size_t(w) - 1].w1 ? 2 : 1);
  plan.taps = s.columns.data();
  plan.weights8 = s.weights8.data();
  plan.weights16 = s.weights16.data();
  plan.w = w;
  plan.vectorColumns = w;
  if (!sixteen)
    while (plan.vectorColumns > 0 &&
           s.columns[size_t(plan.vectorColumns) - 1].first + 1 >= srcColumns)
      plan.vectorColumns--;
  planPeriod(s.columns.data(), w, sixteen ? -1 : srcColumns, &plan);
  plan.readable = srcColumns;
  if (steps.planHorizontal) steps.planHorizontal(&plan);
  setup->srcColumns = srcColumns;
  // A destination row within one source row is that row's average when
  // averaging n units of a value gives it back: such rows are averaged
  // straight into the destination, where later rows read them.
  setup->direct = !sixteen && averagesAreIdentity(uint32_t(srcH), 255);
  setup->grouped =
      steps.groupRows && plan.windows && !sixteen && planGroups(s.rows.data(), h, &s.groups);
  return true;
}

// The fast path with whole sums (see ScaleKernels.h); the arguments as
// for scaleSameFormatFast, with the layout worked out by it.
bool scaleWide(const CallKey& wanted, uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src,
               ptrdiff_t srcRowBytes, const ScaleRowSteps& steps, const bool keep[4], bool sixteen,
               int* shift, int* max) {
  if (!steps.wideHorizontal) return false;
  const int w = wanted.w, h = wanted.h, srcH = wanted.srcH;
  Scratch& s = scratch;
  WideSetup& setup = s.wide;
  if (!setup.valid || !(setup.key == wanted)) {
    setup.valid = false;
    setup.key = wanted;
    setup.fits = planWide(w, h, steps, keep, sixteen, wanted.offsetX, wanted.offsetY, wanted.srcW,
                          srcH, wanted.dstW, wanted.dstH, &setup);
    setup.valid = true;
  }
  if (!setup.fits) return false;
  const WidePlan& plan = setup.plan;
  const int srcColumns = setup.srcColumns;
  const int64_t srcRows = setup.srcRows;
  const bool severalRows = setup.severalRows;
  const bool rowsIn16Bits = setup.rowsIn16Bits;
  const ReciprocalForm& rowForm = setup.rowForm;
  const WideAverage vertical = {uint32_t(srcH) / 2, (uint32_t(1) << 24) / uint32_t(srcH)};

  if (setup.grouped) {
    for (const RowGroup& g : s.wideGroups) {
      steps.wideGroupRows(src + g.first * srcRowBytes, srcRowBytes, g, plan, rowForm, dst,
                          dstRowBytes);
      dst += g.count * dstRowBytes;
    }
    return true;
  }

  const size_t rowBytes = size_t(w) * 4 + kSlack;
  for (std::vector<uint8_t>& a : s.averaged)
    if (a.size() < rowBytes) a.resize(rowBytes);
  if (sixteen) {
    const size_t spreadBytes = size_t(srcColumns) * 4 + kSlack;
    if (s.spread.size() < spreadBytes) s.spread.assign(spreadBytes, 0);
    if (s.combined.size() < rowBytes) s.combined.resize(rowBytes);
  }

  // Source rows only move down and a destination row needs at most three
  // consecutive ones, so row r can live in slot r % 3, or in slot r % 6
  // with room for the rows averaged ahead with it (source rows fit 32 bits;
  // the divisions are by constants, cheaper than by a variable).
  constexpr uint32_t kManySlots = 2 + kWideRows;
  auto slotOf = [severalRows](int64_t row) {
    return static_cast<int>(severalRows ? uint32_t(row) % kManySlots : uint32_t(row) % 3);
  };
  int64_t held[kManySlots];
  for (int64_t& row : held) row = -1;
  auto averagedRow = [&](int64_t row) -> const uint8_t* {
    const int slot = slotOf(row);
    if (held[slot] != row && severalRows) {
      const int count = static_cast<int>(std::min<int64_t>(kWideRows, srcRows - row));
      uint8_t* out[kWideRows];
      for (int i = 0; i < count; i++) {
        const int at = slotOf(row + i);
        out[i] = s.averaged[at].data();
        held[at] = row + i;
      }
      steps.wideHorizontalRows(src + row * srcRowBytes, srcRowBytes, count, plan, out);
    } else if (held[slot] != row) {
      const uint8_t* pixels = src + row * srcRowBytes;
      if (sixteen) {
        steps.spread16(pixels, srcColumns, shift, max, s.spread.data());
        pixels = s.spread.data();
      }
      steps.wideHorizontal(pixels, plan, s.averaged[slot].data());
      held[slot] = row;
    }
    return s.averaged[slot].data();
  };

  // A large destination is streamed past the caches (see kStreamedBytes).
  const bool streamed = !sixteen && rowsIn16Bits && steps.verticalStreamed &&
                        size_t(w) * 4 * size_t(h) >= kStreamedBytes;
  const auto vertical2 = streamed ? steps.verticalStreamed : steps.vertical;
  const auto vertical3 = streamed ? steps.vertical3Streamed : steps.vertical3;
  for (int y = 0; y < h; y++, dst += dstRowBytes) {
    const WideTap& t = s.wideRows[size_t(y)];
    const uint8_t* rows[3];
    for (int k = 0; k < 3; k++) rows[k] = t.w[k] ? averagedRow(t.first + k) : nullptr;
    uint8_t* out = sixteen ? s.combined.data() : dst;
    if (!rowsIn16Bits) {
      steps.wideVertical(rows, t.w, w, vertical, out);
    } else if (t.w[2]) {
      vertical3(rows, t.w, w, rowForm, out);
    } else {
      vertical2(rows[0], t.w[1] ? rows[1] : rows[0], t.w[0], t.w[1], w, rowForm, out);
    }
    if (sixteen) steps.pack16(out, w, shift, dst);
  }
  if (streamed) steps.endStreamed();
  return true;
}

}  // namespace

bool findReciprocalForm(uint32_t n, uint32_t g, ReciprocalForm* form) {
  if (g == 0 || n % g != 0 || n / g > 128) return false;
  return cachedForm(n, g, form);
}

bool scaleSameFormatFast(int w, int h, uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src,
                         ptrdiff_t srcRowBytes, const rfb::PixelFormat& pf, int64_t srcX,
                         int64_t srcY, int64_t dstX, int64_t dstY, int srcW, int srcH, int dstW,
                         int dstH, rfb::SimdLevel level) {
  if (w <= 0 || h <= 0) return true;
  if (srcW == dstW && srcH == dstH &&
      copyEqualSizes(w, h, dst, dstRowBytes, src, srcRowBytes, pf, srcW, srcH))
    return true;

  const ScaleRowSteps* steps = scaleRowSteps(level);
  if (!steps) return false;
  bool keep[4] = {true, true, true, false};
  int shift[3] = {pf.redShift, pf.greenShift, pf.blueShift};
  int max[3] = {pf.redMax, pf.greenMax, pf.blueMax};
  const bool sixteen = pf.bpp == 16;
  if (sixteen) {
    for (int c = 0; c < 3; c++)
      if (max[c] > 255) return false;
  } else if (pf.bpp != 32 || !channelBytes(pf, keep)) {
    return false;
  }

  CallKey wanted = {w, h, dstX - srcX, dstY - srcY, srcW, srcH, dstW, dstH, steps, 0u, sixteen};
  for (int k = 0; k < 4; k++) wanted.keep |= keep[k] ? 1u << k : 0u;
  Scratch& s = scratch;
  SimpleSetup& setup = s.simple;
  if (!setup.valid || !(setup.key == wanted)) {
    setup.valid = false;
    setup.key = wanted;
    setup.fits = planSimple(w, h, *steps, keep, sixteen, dstX - srcX, dstY - srcY, srcW, srcH, dstW,
                            dstH, &setup);
    setup.valid = true;
  }
  if (!setup.fits)
    return scaleWide(wanted, dst, dstRowBytes, src, srcRowBytes, *steps, keep, sixteen, shift, max);
  const HorizontalPlan& plan = setup.plan;
  const ReciprocalForm& vertical = setup.vertical;
  const int srcColumns = setup.srcColumns;

  const size_t rowBytes = size_t(w) * 4 + kSlack;
  for (std::vector<uint8_t>& a : s.averaged)
    if (a.size() < rowBytes) a.resize(rowBytes);
  if (sixteen) {
    const size_t spreadBytes = size_t(srcColumns) * 4 + kSlack;
    if (s.spread.size() < spreadBytes) s.spread.assign(spreadBytes, 0);
    if (s.combined.size() < rowBytes) s.combined.resize(rowBytes);
  }

  if (setup.grouped) {
    for (const RowGroup& g : s.groups) {
      steps->groupRows(src + g.first * srcRowBytes, srcRowBytes, g, plan, vertical, dst,
                       dstRowBytes);
      dst += g.count * dstRowBytes;
    }
    return true;
  }

  const bool direct = setup.direct;

  // The two averaged rows at hand, by source row, and where they are.
  int64_t held[2] = {-1, -1};
  const uint8_t* at[2] = {s.averaged[0].data(), s.averaged[1].data()};
  auto average = [&](int64_t row, int slot, uint8_t* out) {
    const uint8_t* pixels = src + row * srcRowBytes;
    if (sixteen) {
      steps->spread16(pixels, srcColumns, shift, max, s.spread.data());
      pixels = s.spread.data();
    }
    steps->horizontal(pixels, plan, out);
    held[slot] = row;
    at[slot] = out;
  };
  auto averagedRow = [&](int64_t row, int64_t keepRow) -> const uint8_t* {
    for (int i = 0; i < 2; i++)
      if (held[i] == row) return at[i];
    const int slot = held[0] == keepRow ? 1 : 0;
    average(row, slot, s.averaged[slot].data());
    return at[slot];
  };

  for (int y = 0; y < h; y++, dst += dstRowBytes) {
    const ScaleTap& t = s.rows[size_t(y)];
    if (direct && !t.w1 && held[0] != t.first && held[1] != t.first) {
      average(t.first, held[0] == t.first - 1 ? 1 : 0, dst);
      continue;
    }
    const uint8_t* a = averagedRow(t.first, t.w1 ? t.first + 1 : -1);
    const uint8_t* b = t.w1 ? averagedRow(t.first + 1, t.first) : a;
    if (sixteen) {
      steps->vertical(a, b, t.w0, t.w1, w, vertical, s.combined.data());
      steps->pack16(s.combined.data(), w, shift, dst);
    } else {
      steps->vertical(a, b, t.w0, t.w1, w, vertical, dst);
    }
  }
  return true;
}

}  // namespace qov
