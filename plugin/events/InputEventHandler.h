// A handler of browser input events that the InputEventDispatcher can
// hold: which event types it takes, which event classes it wants the
// browser to send (filtering ones reach it before the page), and the
// handling itself. Main thread only.
#ifndef NACL_EVENTS_INPUTEVENTHANDLER_H
#define NACL_EVENTS_INPUTEVENTHANDLER_H

#include <cstdint>

#include "pp/InputEvent.h"
#include "pp/Types.h"

namespace nacl {

class InputEventHandler {
 public:
  virtual ~InputEventHandler() = default;

  virtual bool canHandle(PP_InputEvent_Type type) = 0;
  // A mask of PP_InputEvent_Class.
  virtual uint32_t getEventClasses() = 0;
  virtual bool isFiltering() = 0;
  // True when the event was handled.
  virtual bool handleEvent(const pp::InputEvent& event) = 0;
};

}  // namespace nacl

#endif  // NACL_EVENTS_INPUTEVENTHANDLER_H
