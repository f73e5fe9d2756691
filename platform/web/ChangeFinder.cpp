/*
 * Turns the pixels that differ between two equally sized pictures into a list of non-overlapping
 * rectangles, one row at a time. For each row, findSpans collects runs of changed pixels, joining
 * runs whose unchanged gap is at most joinGap. growRects then merges those spans with the
 * rectangles still growing from the rows above: it widens them, closes them or starts new ones.
 * close records a finished rectangle and stores in claimed_ how far down it reaches in each
 * column, which columnsFree reads so that a widened rectangle stays clear of closed ones. The
 * public find reruns the whole pass with each tuning in turn until the rectangle count is small
 * enough.
 */
#include "web/ChangeFinder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace web {

namespace {

// Eight 4-byte pixels make 32 bytes, which sameBlock reads as four 64-bit words.
constexpr std::int32_t kBlock = 8;  // pixels compared at once

// Compares all four bytes of pixel x, copying them through memcpy so that rows at any alignment
// are read without a pointer cast.
bool samePixel(const std::uint8_t* a, const std::uint8_t* b, std::int32_t x) {
  std::uint32_t p;
  std::uint32_t q;
  std::memcpy(&p, a + 4 * static_cast<std::size_t>(x), 4);
  std::memcpy(&q, b + 4 * static_cast<std::size_t>(x), 4);
  return p == q;
}

// Pixels x to x + kBlock.
bool sameBlock(const std::uint8_t* a, const std::uint8_t* b, std::int32_t x) {
  // Any differing byte leaves a set bit in one of the XORs, so the OR is zero only when all 32
  // bytes match.
  std::uint64_t p[4];
  std::uint64_t q[4];
  std::memcpy(p, a + 4 * static_cast<std::size_t>(x), sizeof p);
  std::memcpy(q, b + 4 * static_cast<std::size_t>(x), sizeof q);
  return ((p[0] ^ q[0]) | (p[1] ^ q[1]) | (p[2] ^ q[2]) | (p[3] ^ q[3])) == 0;
}

// The first changed pixel from x on, or width.
std::int32_t firstChange(const std::uint8_t* a, const std::uint8_t* b, std::int32_t x,
                         std::int32_t width) {
  while (x < width) {
    // Whole blocks are tried only from an x that is a multiple of 8 and only when the block ends
    // within the row; with width 20, pixels 16 to 19 are checked one at a time.
    if (x % kBlock == 0 && x + kBlock <= width && sameBlock(a, b, x)) {
      x += kBlock;
    } else if (samePixel(a, b, x)) {
      ++x;
    } else {
      return x;
    }
  }
  return width;
}

}  // namespace

// Fills spans_ with half-open [x0, x1) runs of the row, left to right; a run goes on across
// unchanged pixels while the gap after its last changed pixel is at most joinGap.
void ChangeFinder::findSpans(const std::uint8_t* a, const std::uint8_t* b, std::int32_t width,
                             std::int32_t joinGap) {
  spans_.clear();
  // An unchanged row leaves spans_ empty at the cost of one memcmp.
  if (std::memcmp(a, b, 4 * static_cast<std::size_t>(width)) == 0) return;
  std::int32_t x = firstChange(a, b, 0, width);
  while (x < width) {
    std::int32_t last = x;  // the last changed pixel of the span so far
    std::int32_t p = x + 1;
    // The gap between last and p is p - last - 1 pixels; with joinGap 1 and last 5, p may reach 7,
    // and at p 8 the span stops.
    while (p < width && p - last <= joinGap + 1) {
      if (p % kBlock == 0 && p + kBlock <= width) {
        if (!sameBlock(a, b, p)) {
          std::int32_t first = p;
          while (samePixel(a, b, first)) ++first;
          // The block's first change lies too far away: the span ends, and the next search starts
          // at that pixel.
          if (first - last > joinGap + 1) {
            p = first;
            break;
          }
          // Walking back from the block's end finds its last changed pixel, which lies at or after
          // first.
          last = p + kBlock - 1;
          while (samePixel(a, b, last)) --last;
        }
        // An equal block is passed over whole; the loop test then ends the span once the gap has
        // grown too wide.
        p += kBlock;
      } else {
        if (!samePixel(a, b, p)) last = p;
        ++p;
      }
    }
    spans_.push_back(Span{x, last + 1});
    // The pixels between last and p are known to be unchanged, so the search for the next span may
    // begin at p.
    x = firstChange(a, b, p, width);
  }
}

// A column whose closed rectangle reaches below row y would overlap a rectangle whose top is row y
// there.
bool ChangeFinder::columnsFree(std::int32_t x0, std::int32_t x1, std::int32_t y) const {
  for (std::int32_t x = x0; x < x1; ++x) {
    if (claimed_[static_cast<std::size_t>(x)] > y) return false;
  }
  return true;
}

// The rectangle covers rows y0 to bottom - 1, and its columns are claimed down to bottom.
void ChangeFinder::close(const Open& open, std::int32_t bottom) {
  rects_.emplace_back(open.x0, open.y0, open.x1 - open.x0, bottom - open.y0);
  std::fill(claimed_.begin() + open.x0, claimed_.begin() + open.x1, bottom);
}

// Walks open_ and spans_, both ordered by x0, together in one pass, and builds the next row's
// rectangles in next_ in the same order.
void ChangeFinder::growRects(std::int32_t y, const Tuning& tuning) {
  next_.clear();
  std::size_t i = 0;  // open_
  std::size_t j = 0;  // spans_
  while (i < open_.size() || j < spans_.size()) {
    // A cluster: the growing rectangles and the spans that touch one
    // another, left to right.
    const std::size_t i0 = i;
    const std::size_t j0 = j;
    const bool openFirst = j == spans_.size() || (i < open_.size() && open_[i].x0 < spans_[j].x0);
    const std::int32_t lo = openFirst ? open_[i].x0 : spans_[j].x0;
    std::int32_t hi = lo;
    for (;;) {
      // Whatever starts within joinGap of the cluster's right edge joins the cluster and may push
      // that edge further right.
      if (i < open_.size() && open_[i].x0 <= hi + tuning.joinGap) {
        hi = std::max(hi, open_[i++].x1);
      } else if (j < spans_.size() && spans_[j].x0 <= hi + tuning.joinGap) {
        hi = std::max(hi, spans_[j++].x1);
      } else {
        break;
      }
    }
    if (j == j0) {  // no change below these: they are done
      // Closed with bottom y, so these rectangles hold rows y0 to y - 1.
      for (std::size_t k = i0; k < i; ++k) close(open_[k], y);
      continue;
    }
    std::int64_t useful = 0;
    for (std::size_t k = j0; k < j; ++k) useful += spans_[k].x1 - spans_[k].x0;
    if (i > i0) {
      std::int32_t top = y;
      for (std::size_t k = i0; k < i; ++k) {
        top = std::min(top, open_[k].y0);
        useful += open_[k].useful;
      }
      // The merged rectangle spans columns lo to hi, from the highest top down to row y inclusive.
      const std::int64_t area = static_cast<std::int64_t>(hi - lo) * (y + 1 - top);
      const Open& first = open_[i0];
      // The allowed waste is slackPixels plus one wasteShare-th of the area; with the first
      // tuning, an area of 100 with 90 useful pixels wastes 10, which is above 4 + 100/64 = 5, so
      // it does not fit.
      bool fits = area - useful <= tuning.slackPixels + area / tuning.wasteShare;
      // A lone rectangle's own columns were free when it began and nothing has closed in them
      // since, so only the columns it widens into are checked.
      if (fits && i - i0 == 1) {
        fits = columnsFree(lo, first.x0, top) && columnsFree(first.x1, hi, top);
      } else if (fits) {
        fits = columnsFree(lo, hi, top);
      }
      if (fits) {
        next_.push_back(Open{lo, hi, top, useful});
        continue;
      }
      // The rectangles are not merged: the old ones end above this row, and each span starts a
      // rectangle of its own.
      for (std::size_t k = i0; k < i; ++k) close(open_[k], y);
    }
    for (std::size_t k = j0; k < j; ++k) {
      next_.push_back(Open{spans_[k].x0, spans_[k].x1, y, spans_[k].x1 - spans_[k].x0});
    }
  }
  // Swapping keeps the storage of both vectors for the next row.
  open_.swap(next_);
}

const std::vector<pp::Rect>& ChangeFinder::find(const Picture& before, const Picture& after,
                                                std::int32_t width, std::int32_t height) {
  // A tuning that would give too many stops as soon as it has; the last
  // one's answer stands whatever its count.
  const std::size_t last = std::size(kTunings) - 1;
  for (std::size_t t = 0; t <= last; ++t) {
    const std::size_t most = t == last ? SIZE_MAX : kMaxRects;
    // The private find stops early once more than most have closed, but the rectangles still open
    // at the bottom close after its last check, so the count is tested again here.
    if (find(before, after, width, height, kTunings[t], most) && rects_.size() <= most) break;
  }
  return rects_;
}

bool ChangeFinder::find(const Picture& before, const Picture& after, std::int32_t width,
                        std::int32_t height, const Tuning& tuning, std::size_t most) {
  rects_.clear();
  open_.clear();
  // An empty picture has no rectangles and counts as done.
  if (width <= 0 || height <= 0) return true;
  // Every column starts out free from row 0.
  claimed_.assign(static_cast<std::size_t>(width), 0);
  for (std::int32_t y = 0; y < height; ++y) {
    findSpans(before.pixels + static_cast<std::size_t>(y) * before.stride,
              after.pixels + static_cast<std::size_t>(y) * after.stride, width, tuning.joinGap);
    if (!spans_.empty() || !open_.empty()) growRects(y, tuning);
    if (rects_.size() > most) return false;
  }
  // Rectangles still growing end at the picture's bottom.
  for (const Open& open : open_) close(open, height);
  open_.clear();
  return true;
}

}  // namespace web
