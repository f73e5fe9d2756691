// Takes key down and key up events from the browser and sends their
// keysyms (or, for a character event, its code point) through a
// KeyEventSender; see keyEventAction (InputRules.h). Asks for keyboard
// events as filtering ones. Holds the sender without owning it; it must
// outlive the handler. Main thread only.
#ifndef NACL_EVENTS_KEYEVENTHANDLER_H
#define NACL_EVENTS_KEYEVENTHANDLER_H

#include <memory>

#include "events/InputEventHandler.h"
#include "util/Uncopyable.h"

namespace nacl {

class KeyEventSender;

class KeyEventHandler : public InputEventHandler, public util::Uncopyable {
 public:
  static std::shared_ptr<KeyEventHandler> create(KeyEventSender* sender);

  bool canHandle(PP_InputEvent_Type type) override;
  uint32_t getEventClasses() override;
  bool isFiltering() override;
  bool handleEvent(const pp::InputEvent& event) override;

 private:
  explicit KeyEventHandler(KeyEventSender* sender) : mSender(sender) {}

  KeyEventSender* const mSender;
};

}  // namespace nacl

#endif  // NACL_EVENTS_KEYEVENTHANDLER_H
