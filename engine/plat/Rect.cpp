/*
 * Implements the Rect members that are not constexpr: the bounding union of two rectangles and the
 * text form that RectText holds.
 */
#include "plat/Rect.h"

#include <algorithm>

#include "plat/BoundedString.h"

namespace plat {

Rect Rect::unionBoundary(const Rect& r) const {
  if (r.isEmpty()) return *this;
  if (isEmpty()) return r;
  return Rect(std::min(tl.x, r.tl.x), std::min(tl.y, r.tl.y), std::max(br.x, r.br.x),
              std::max(br.y, r.br.y));
}

void Rect::print(char* buffer, size_t bufferSize) const {
  appendFormat(buffer, bufferSize, "%d,%d to %d,%d", static_cast<int>(tl.x), static_cast<int>(tl.y),
               static_cast<int>(br.x), static_cast<int>(br.y));
}

RectText::RectText(const Rect& r) {
  // print() appends to what the buffer already holds, so the buffer has to start as an empty
  // string.
  text[0] = '\0';
  r.print(text, sizeof(text));
}

}  // namespace plat
