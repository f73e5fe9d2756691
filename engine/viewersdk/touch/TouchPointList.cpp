/*
 * Holds touch points in a vector reserved for four and flushes them to the transmitter as one
 * release event.
 */
#include "viewersdk/touch/TouchPointList.h"

namespace qovviewersdk {

namespace {

constexpr size_t kReservedPoints = 4;

}  // namespace

TouchPointList::TouchPointList(TouchEventTransmitter* transmitter) : transmitter_(transmitter) {
  points_.reserve(kReservedPoints);
}

void TouchPointList::release() {
  if (points_.empty()) return;
  transmitter_->transmitTouchEvent(points_, true);
  points_.clear();
}

}  // namespace qovviewersdk
