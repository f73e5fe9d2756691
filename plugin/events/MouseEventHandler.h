// Takes mouse down, up, move, enter and leave events from the browser and
// sends each as a pointer event (button mask and position, see
// mouseButtonMask and pointerPosition in InputRules.h) through a
// PointerEventSender. A position that does not fit 16 bits (negative ones
// included) sends nothing and leaves the event unhandled. Asks for mouse
// events as ordinary (not filtering) ones. Holds the sender without owning
// it; it must outlive the handler. Main thread only.
#ifndef NACL_EVENTS_MOUSEEVENTHANDLER_H
#define NACL_EVENTS_MOUSEEVENTHANDLER_H

#include <memory>

#include "events/InputEventHandler.h"
#include "util/Uncopyable.h"

namespace nacl {

class PointerEventSender;

class MouseEventHandler : public InputEventHandler, public util::Uncopyable {
 public:
  static std::shared_ptr<MouseEventHandler> create(PointerEventSender* sender);

  bool canHandle(PP_InputEvent_Type type) override;
  uint32_t getEventClasses() override;
  bool isFiltering() override;
  bool handleEvent(const pp::InputEvent& event) override;

 private:
  explicit MouseEventHandler(PointerEventSender* sender) : mSender(sender) {}

  PointerEventSender* const mSender;
};

}  // namespace nacl

#endif  // NACL_EVENTS_MOUSEEVENTHANDLER_H
