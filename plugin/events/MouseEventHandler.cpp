/*
 * Converts a browser mouse event into one pointer event: the position is checked against 16 bits,
 * the button mask comes from the event's type, button and held-button modifiers, and the result
 * goes through the sender.
 */
#include "events/MouseEventHandler.h"

#include "events/InputRules.h"
#include "events/PointerEventSender.h"
#include "pointerevent/PointerEvent.h"
#include "pp/MouseInputEvent.h"

namespace nacl {

std::shared_ptr<MouseEventHandler> MouseEventHandler::create(PointerEventSender* sender) {
  return std::shared_ptr<MouseEventHandler>(new MouseEventHandler(sender));
}

bool MouseEventHandler::canHandle(PP_InputEvent_Type type) {
  switch (type) {
    case PP_INPUTEVENT_TYPE_MOUSEDOWN:
    case PP_INPUTEVENT_TYPE_MOUSEUP:
    case PP_INPUTEVENT_TYPE_MOUSEMOVE:
    case PP_INPUTEVENT_TYPE_MOUSEENTER:
    case PP_INPUTEVENT_TYPE_MOUSELEAVE:
      return true;
    default:
      return false;
  }
}

uint32_t MouseEventHandler::getEventClasses() {
  return PP_INPUTEVENT_CLASS_MOUSE;
}

bool MouseEventHandler::isFiltering() {
  return false;
}

bool MouseEventHandler::handleEvent(const pp::InputEvent& event) {
  const pp::MouseInputEvent mouse(event);
  if (mouse.is_null()) return false;  // not a mouse-class event
  const pp::Point position = mouse.GetPosition();
  uint16_t x = 0;
  uint16_t y = 0;
  // A negative coordinate, or one above 65535, returns false before anything is sent, so the event
  // stays unhandled.
  if (!pointerPosition(position.x(), position.y(), &x, &y)) return false;
  const int mask = mouseButtonMask(mouse.GetType(), mouse.GetButton(), mouse.GetModifiers());
  // Leave events also send here, with mask 0 at their position.
  mSender->sendPointerEvent(viewer::PointerEvent(mask, x, y));
  return true;
}

}  // namespace nacl
