// web::ChangeFinder: where a picture differs from the one the page shows, as
// a few rectangles for the bridge to send. Rows that did not change are
// passed over at memcmp's pace; in a changed row, runs of changed pixels
// (with the unchanged gaps of up to a join gap between them) are grown
// downwards into rectangles, which take in unchanged pixels only while that
// saves sending another rectangle: at most a slack of pixels and a share of
// the rectangle. The first tuning sends little more than the changed
// pixels; where that takes more than kMaxRects rectangles (text, fine
// detail), which the page draws one call each, coarser tunings follow.
//
// Keeps its scratch space between calls, so that finding allocates nothing
// once the sizes have been seen. One thread at a time.
#ifndef WEB_CHANGEFINDER_H
#define WEB_CHANGEFINDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pp/Rect.h"

namespace web {

class ChangeFinder {
 public:
  // A picture of 32-bit pixels, rows `stride` bytes apart from `pixels`.
  struct Picture {
    const std::uint8_t* pixels;
    std::size_t stride;
  };

  struct Tuning {
    std::int32_t joinGap;      // unchanged pixels a run of changed ones takes in
    std::int64_t slackPixels;  // unchanged pixels a rectangle may take in, and
    std::int64_t wasteShare;   // one in this many of its own
  };
  static constexpr Tuning kTunings[] = {{1, 4, 64}, {8, 64, 8}, {64, 4096, 2}};
  static constexpr std::size_t kMaxRects = 256;

  // Rectangles inside width x height, none overlapping another, that
  // together hold every pixel whose four bytes differ between `before` and
  // `after` (the same size, strides of their own); none when nothing
  // changed. Valid until the next call.
  const std::vector<pp::Rect>& find(const Picture& before, const Picture& after, std::int32_t width,
                                    std::int32_t height);

 private:
  struct Span {
    std::int32_t x0, x1;
  };
  // A rectangle still growing: columns x0..x1, rows from y0 to the row
  // being looked at; `useful` counts the changed spans' pixels in it.
  struct Open {
    std::int32_t x0, x1, y0;
    std::int64_t useful;
  };

  // With one tuning; false, the rectangles unfinished, once more than
  // `most` are closed (rectangles are never reopened, so the count only
  // grows).
  bool find(const Picture& before, const Picture& after, std::int32_t width,
            std::int32_t height, const Tuning& tuning, std::size_t most);
  void findSpans(const std::uint8_t* before, const std::uint8_t* after, std::int32_t width,
                 std::int32_t joinGap);
  // Takes the row's spans into the growing rectangles.
  void growRects(std::int32_t y, const Tuning& tuning);
  void close(const Open& open, std::int32_t bottom);
  // Whether no rectangle already closed holds a pixel of columns x0..x1
  // below row y.
  bool columnsFree(std::int32_t x0, std::int32_t x1, std::int32_t y) const;

  std::vector<Span> spans_;
  std::vector<Open> open_;
  std::vector<Open> next_;
  std::vector<std::int32_t> claimed_;  // per column: the bottom of the last rectangle closed
  std::vector<pp::Rect> rects_;
};

}  // namespace web

#endif  // WEB_CHANGEFINDER_H
