// What the browser tells an instance about its place on the page: the
// rectangle of the plug-in's area. Handed to pp::Instance::DidChangeView. A
// value; any thread.
#ifndef PP_VIEW_H
#define PP_VIEW_H

#include "pp/Rect.h"

namespace pp {

class View {
 public:
  View() = default;
  explicit View(const Rect& rect) : rect_(rect) {}

  // The area's position on the page and its size in pixels.
  Rect GetRect() const { return rect_; }

 private:
  Rect rect_;
};

}  // namespace pp

#endif  // PP_VIEW_H
