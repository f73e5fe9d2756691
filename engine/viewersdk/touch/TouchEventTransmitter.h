// qovviewersdk::TouchEventTransmitter: where a session that supports touch
// events would send them. The engine's sessions support none, so the
// connection implements it without ever being reached. Viewer thread only.
#ifndef QOVVIEWERSDK_TOUCHEVENTTRANSMITTER_H
#define QOVVIEWERSDK_TOUCHEVENTTRANSMITTER_H

#include <vector>

#include "QovViewerSDK.h"

namespace qovviewersdk {

class TouchEventTransmitter {
 public:
  virtual ~TouchEventTransmitter() {}
  // The touch points, with `release` set when they all lift.
  virtual void transmitTouchEvent(const std::vector<QovTouchDescriptor>& points, bool release) = 0;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_TOUCHEVENTTRANSMITTER_H
