// The generated, animated desktop the test program serves: a slowly shifting
// gradient (or, with wholeScreen, one that moves a step every 16 ms, so that
// every frame changes it all), two shapes bouncing around, and a counter of
// tenths of seconds in seven-segment digits, so a person sees at once that
// updates arrive. Frames are a pure function of the time given. Used by one
// thread.
#ifndef RFBSERVER_DEMODESKTOP_H
#define RFBSERVER_DEMODESKTOP_H

#include <cstdint>

#include "rfbserver/Image.h"

namespace rfbserver {

class DemoDesktop {
 public:
  DemoDesktop(int width, int height, bool wholeScreen = false);

  // Draws the frame at `millis` since the start into image (which must have
  // the desktop's size).
  void render(int64_t millis, Image& image) const;
  // An arrow pointer with a soft shadow (partly transparent pixels); its
  // hotspot is (0, 0).
  static Image cursor();

 private:
  void drawDigit(Image& image, int x, int y, int digit, uint32_t colour) const;

  const int width_;
  const int height_;
  const bool wholeScreen_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_DEMODESKTOP_H
