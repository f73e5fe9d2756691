// qovviewersdk::TouchPointList: the touch points a connection holds down,
// released when the connection closes or the application loses focus.
// Touch events are refused by this engine's sessions, so the list stays
// empty in practice and release() transmits nothing.
//
// The transmitter is not owned and must outlive the list. Viewer thread
// only.
#ifndef QOVVIEWERSDK_TOUCHPOINTLIST_H
#define QOVVIEWERSDK_TOUCHPOINTLIST_H

#include <vector>

#include "QovViewerSDK.h"
#include "viewersdk/touch/TouchEventTransmitter.h"

namespace qovviewersdk {

class TouchPointList {
 public:
  explicit TouchPointList(TouchEventTransmitter* transmitter);

  TouchPointList(const TouchPointList&) = delete;
  TouchPointList& operator=(const TouchPointList&) = delete;

  // Copies the point (6 bytes, unread) into the list.
  void add(const QovTouchDescriptor& point) { points_.push_back(point); }
  // When points are held: transmits them with the release flag, then
  // empties the list.
  void release();

  bool empty() const { return points_.empty(); }
  size_t size() const { return points_.size(); }

 private:
  TouchEventTransmitter* const transmitter_;
  std::vector<QovTouchDescriptor> points_;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_TOUCHPOINTLIST_H
