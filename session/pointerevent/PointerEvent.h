// viewer::PointerEvent: one pointer event from the page on its way to a
// session: the pressed buttons (a bit per button, passed on unchanged) and
// the position in frame-buffer pixels. A plain value, copied freely.
#ifndef POINTEREVENT_POINTEREVENT_H
#define POINTEREVENT_POINTEREVENT_H

namespace viewer {

class PointerEvent {
 public:
  PointerEvent(int buttonMask, unsigned short x, unsigned short y)
      : mButtonMask(buttonMask), mX(x), mY(y) {}

  int getButtonMask() const { return mButtonMask; }
  unsigned short getX() const { return mX; }
  unsigned short getY() const { return mY; }

  // Equal when mask, x and y all are.
  bool operator==(const PointerEvent& other) const {
    return mButtonMask == other.mButtonMask && mX == other.mX && mY == other.mY;
  }
  bool operator!=(const PointerEvent& other) const { return !(*this == other); }

 private:
  int mButtonMask;
  unsigned short mX;
  unsigned short mY;
};

}  // namespace viewer

#endif  // POINTEREVENT_POINTEREVENT_H
