// Where the desktop lies in a surface the page is sent, so that the page
// maps its pointer back onto the desktop by the painter's own arithmetic:
// the picture's rectangle in the surface and the desktop size it was made
// from. The bridge knows nothing of desktops; a FramePlacer, installed by
// the program that runs the module, learns them from what the module posts
// to the page and places each flushed surface.
//
// A placer is called on the browser's loop thread only, one call at a time.
#ifndef WEB_FRAMEPLACEMENT_H
#define WEB_FRAMEPLACEMENT_H

#include <cstdint>

#include "pp/Size.h"
#include "pp/Var.h"

namespace web {

struct FramePlacement {
  // The picture in the surface.
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The desktop's size; 0 x 0 while it is not known (the page then maps
  // the pointer nowhere).
  std::uint32_t desktopWidth = 0;
  std::uint32_t desktopHeight = 0;

  bool operator==(const FramePlacement& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height &&
           desktopWidth == o.desktopWidth && desktopHeight == o.desktopHeight;
  }
  bool operator!=(const FramePlacement& o) const { return !(*this == o); }
};

class FramePlacer {
 public:
  virtual ~FramePlacer() = default;
  // A page's new instance is about to be made: nothing is known of its
  // desktop yet.
  virtual void instanceMade() = 0;
  // A message the page's instance posted, before it leaves for the page.
  virtual void posted(const pp::Var& message) = 0;
  // Where the desktop lies in a surface of `size` the instance flushed.
  virtual FramePlacement place(const pp::Size& size) = 0;
};

}  // namespace web

#endif  // WEB_FRAMEPLACEMENT_H
