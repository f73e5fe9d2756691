// Where a browser mouse handler sends pointer events (button mask and
// position). The application manager implements it. Main thread only.
#ifndef NACL_EVENTS_POINTEREVENTSENDER_H
#define NACL_EVENTS_POINTEREVENTSENDER_H

#include "pointerevent/PointerEvent.h"

namespace nacl {

class PointerEventSender {
 public:
  virtual ~PointerEventSender() = default;

  virtual void sendPointerEvent(const ::viewer::PointerEvent& event) = 0;
};

}  // namespace nacl

#endif  // NACL_EVENTS_POINTEREVENTSENDER_H
