// The input-event dispatcher as the instance uses it (empty: every event
// unhandled, nothing requested), and with the key and mouse handlers
// registered.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "events/InputEventDispatcher.h"
#include "events/KeyEventHandler.h"
#include "events/KeyEventSender.h"
#include "events/MouseEventHandler.h"
#include "events/PointerEventSender.h"
#include "platform/browser/BrowserFixture.h"
#include "pp/KeyboardInputEvent.h"
#include "pp/MouseInputEvent.h"
#include "util/Assertion.h"

namespace viewer {
// Failures show the event, not its bytes.
void PrintTo(const PointerEvent& event, std::ostream* out) {
  *out << "{" << event.getButtonMask() << ", " << event.getX() << ", " << event.getY() << "}";
}
}  // namespace viewer

namespace {

// Writes each call as text, "key <type> <keysym>" or "character <code point>", so cases compare
// plain string vectors.
class RecordingKeySender : public nacl::KeyEventSender {
 public:
  void sendKeyEvent(int type, uint32_t keysym) override {
    sent.push_back("key " + std::to_string(type) + " " + std::to_string(keysym));
  }
  void sendCharacter(int character) override {
    sent.push_back("character " + std::to_string(character));
  }
  std::vector<std::string> sent;
};

// Keeps each pointer event as sent; the PrintTo above shows them as {mask, x, y} when a comparison
// fails.
class RecordingPointerSender : public nacl::PointerEventSender {
 public:
  void sendPointerEvent(const viewer::PointerEvent& event) override { sent.push_back(event); }
  std::vector<viewer::PointerEvent> sent;
};

// All made events belong to instance handle 1.
const pp::InstanceHandle kInstance(1);

pp::InputEvent key(PP_InputEvent_Type type, uint32_t modifiers, uint32_t code,
                   const pp::Var& text = pp::Var()) {
  // Time stamp 1.0; the text defaults to an empty pp::Var, which is how a key event without
  // character text is made.
  return pp::KeyboardInputEvent(kInstance, type, 1.0, modifiers, code, text);
}

pp::InputEvent mouse(PP_InputEvent_Type type, uint32_t modifiers = 0,
                     PP_InputEvent_MouseButton button = PP_INPUTEVENT_MOUSEBUTTON_LEFT,
                     pp::Point position = pp::Point(1, 2)) {
  // By default a left-button event at (1, 2) with a click count of 1.
  return pp::MouseInputEvent(kInstance, type, 1.0, modifiers, button, position, 1);
}

class DispatcherTest : public BrowserFixture {};

// With no handlers the dispatcher asks the browser for no event classes, filtered or not, turns
// down every event including a default-built one, and refuses a null handler.
TEST_F(DispatcherTest, AnEmptyDispatcherRequestsNothingAndHandlesNothing) {
  nacl::InputEventDispatcher dispatcher;
  dispatcher.requestInputEvents(instance());
  // The bool picks the filtered requests (true) or the unfiltered ones (false).
  EXPECT_EQ(browser.requestedInputEvents(handle, true), 0u);
  EXPECT_EQ(browser.requestedInputEvents(handle, false), 0u);
  for (const pp::InputEvent& event :
       {mouse(PP_INPUTEVENT_TYPE_MOUSEDOWN), key(PP_INPUTEVENT_TYPE_KEYDOWN, 0, 65),
        mouse(PP_INPUTEVENT_TYPE_WHEEL), pp::InputEvent()}) {
    EXPECT_FALSE(dispatcher.dispatchInputEvent(event));
  }
  EXPECT_THROW(dispatcher.registerEventHandler(nullptr), util::Assertion);
}

// A key handler alone asks for the keyboard class as filtered events and nothing unfiltered; only
// key-down and key-up events are passed on to it.
TEST_F(DispatcherTest, TheKeyHandlerAsksForFilteredKeysAndSendsKeysyms) {
  RecordingKeySender sender;
  nacl::InputEventDispatcher dispatcher;
  dispatcher.registerEventHandler(nacl::KeyEventHandler::create(&sender));
  dispatcher.requestInputEvents(instance());
  EXPECT_EQ(browser.requestedInputEvents(handle, true),
            static_cast<uint32_t>(PP_INPUTEVENT_CLASS_KEYBOARD));
  EXPECT_EQ(browser.requestedInputEvents(handle, false), 0u);

  // Key down sends type 2 and key up type 1; shift picks the keysym, 65 giving 65 with it and 97
  // without, and code 44 has no keysym and goes unhandled. Character and raw key down events are
  // turned down because canHandle refuses those types.
  const struct {
    const char* label;
    pp::InputEvent event;
    bool handled;
    std::vector<std::string> sent;
  } cases[] = {
      {"key down shift A",
       key(PP_INPUTEVENT_TYPE_KEYDOWN, PP_INPUTEVENT_MODIFIER_SHIFTKEY, 65),
       true,
       {"key 2 65"}},
      {"key up A", key(PP_INPUTEVENT_TYPE_KEYUP, 0, 65), true, {"key 1 97"}},
      {"key down without keysym", key(PP_INPUTEVENT_TYPE_KEYDOWN, 0, 44), false, {}},
      {"character: not taken", key(PP_INPUTEVENT_TYPE_CHAR, 0, 0, pp::Var("\xC3\xA9")), false, {}},
      {"raw key down: not taken", key(PP_INPUTEVENT_TYPE_RAWKEYDOWN, 0, 65), false, {}},
      {"mouse down", mouse(PP_INPUTEVENT_TYPE_MOUSEDOWN), false, {}},
  };
  for (const auto& c : cases) {
    // Cleared per case, so each compares only its own output.
    sender.sent.clear();
    EXPECT_EQ(dispatcher.dispatchInputEvent(c.event), c.handled) << c.label;
    EXPECT_EQ(sender.sent, c.sent) << c.label;
  }
}

// Called directly, handleEvent takes the character and raw key down events that canHandle refuses:
// é goes as code point 233, raw key down 13 as keysym 65293, and key down 65 with text "a" by its
// code as 97.
TEST(KeyEventHandler, ACharacterGoesAsItsCodePoint) {
  RecordingKeySender sender;
  const auto handler = nacl::KeyEventHandler::create(&sender);
  EXPECT_TRUE(handler->handleEvent(key(PP_INPUTEVENT_TYPE_CHAR, 0, 0, pp::Var("\xC3\xA9"))));
  EXPECT_TRUE(handler->handleEvent(key(PP_INPUTEVENT_TYPE_RAWKEYDOWN, 0, 13)));
  // Only character events carry text; a key down goes by its code.
  EXPECT_TRUE(handler->handleEvent(key(PP_INPUTEVENT_TYPE_KEYDOWN, 0, 65, pp::Var("a"))));
  EXPECT_FALSE(handler->handleEvent(mouse(PP_INPUTEVENT_TYPE_MOUSEDOWN)));
  EXPECT_EQ(sender.sent, (std::vector<std::string>{"character 233", "key 2 65293", "key 2 97"}));
  EXPECT_TRUE(handler->canHandle(PP_INPUTEVENT_TYPE_KEYDOWN));
  EXPECT_TRUE(handler->canHandle(PP_INPUTEVENT_TYPE_KEYUP));
  EXPECT_FALSE(handler->canHandle(PP_INPUTEVENT_TYPE_CHAR));
  EXPECT_FALSE(handler->canHandle(PP_INPUTEVENT_TYPE_RAWKEYDOWN));
}

// With both handlers registered, the keyboard class is requested filtered and the mouse class
// unfiltered, and each event goes only to the handler for its type.
TEST_F(DispatcherTest, TheMouseHandlerAsksForOrdinaryMouseEventsAndSendsPointerEvents) {
  RecordingPointerSender pointer;
  RecordingKeySender keys;
  nacl::InputEventDispatcher dispatcher;
  dispatcher.registerEventHandler(nacl::MouseEventHandler::create(&pointer));
  dispatcher.registerEventHandler(nacl::KeyEventHandler::create(&keys));
  dispatcher.requestInputEvents(instance());
  EXPECT_EQ(browser.requestedInputEvents(handle, true),
            static_cast<uint32_t>(PP_INPUTEVENT_CLASS_KEYBOARD));
  EXPECT_EQ(browser.requestedInputEvents(handle, false),
            static_cast<uint32_t>(PP_INPUTEVENT_CLASS_MOUSE));

  // Held-button modifiers; in the sent pointer events left, middle and right are mask bits 1, 2
  // and 4.
  const uint32_t left = PP_INPUTEVENT_MODIFIER_LEFTBUTTONDOWN;
  const uint32_t middle = PP_INPUTEVENT_MODIFIER_MIDDLEBUTTONDOWN;
  const uint32_t right = PP_INPUTEVENT_MODIFIER_RIGHTBUTTONDOWN;
  const auto none = PP_INPUTEVENT_MOUSEBUTTON_NONE;
  // Down adds the pressed button to those held, so right down with left held gives 1 | 4 = 5; up
  // drops it, so left up with left and middle held gives 2; moves and enters send the held bits
  // and leave sends 0. A coordinate outside 0 to 65535, or a wheel event, is turned down with
  // nothing sent.
  const struct {
    const char* label;
    pp::InputEvent event;
    bool handled;
    std::vector<viewer::PointerEvent> sent;
  } cases[] = {
      {"left down", mouse(PP_INPUTEVENT_TYPE_MOUSEDOWN), true, {{1, 1, 2}}},
      {"right down, left held",
       mouse(PP_INPUTEVENT_TYPE_MOUSEDOWN, left, PP_INPUTEVENT_MOUSEBUTTON_RIGHT),
       true,
       {{5, 1, 2}}},
      {"left up, middle held", mouse(PP_INPUTEVENT_TYPE_MOUSEUP, left | middle), true, {{2, 1, 2}}},
      {"move, all held",
       mouse(PP_INPUTEVENT_TYPE_MOUSEMOVE, left | middle | right, none, pp::Point(640, 480)),
       true,
       {{7, 640, 480}}},
      {"enter, right held", mouse(PP_INPUTEVENT_TYPE_MOUSEENTER, right, none), true, {{4, 1, 2}}},
      {"leave, left held", mouse(PP_INPUTEVENT_TYPE_MOUSELEAVE, left, none), true, {{0, 1, 2}}},
      {"move to the last 16-bit position",
       mouse(PP_INPUTEVENT_TYPE_MOUSEMOVE, 0, none, pp::Point(65535, 65535)),
       true,
       {{0, 65535, 65535}}},
      {"move to (-1, 10)", mouse(PP_INPUTEVENT_TYPE_MOUSEMOVE, left, none, pp::Point(-1, 10)), false,
       {}},
      {"move to (70000, 10)",
       mouse(PP_INPUTEVENT_TYPE_MOUSEMOVE, left, none, pp::Point(70000, 10)),
       false,
       {}},
      {"down at (10, 65536)",
       mouse(PP_INPUTEVENT_TYPE_MOUSEDOWN, 0, PP_INPUTEVENT_MOUSEBUTTON_LEFT, pp::Point(10, 65536)),
       false,
       {}},
      {"wheel", mouse(PP_INPUTEVENT_TYPE_WHEEL), false, {}},
      {"key down goes to the key handler", key(PP_INPUTEVENT_TYPE_KEYDOWN, 0, 65), true, {}},
  };
  for (const auto& c : cases) {
    // Only the pointer recording is cleared; keys keeps everything across the cases.
    pointer.sent.clear();
    EXPECT_EQ(dispatcher.dispatchInputEvent(c.event), c.handled) << c.label;
    EXPECT_EQ(pointer.sent, c.sent) << c.label;
  }
  // Exactly one key event arrived over all cases, so no mouse event reached the key handler.
  EXPECT_EQ(keys.sent, std::vector<std::string>{"key 2 97"});
}

// canHandle is true only for type values 0 to 4 among every type from UNDEFINED to CHAR; the mouse
// handler is not filtering and turns down key and default-built events without sending anything.
TEST(MouseEventHandler, TakesTheFiveMouseTypesAndOnlyMouseEvents) {
  RecordingPointerSender pointer;
  const auto handler = nacl::MouseEventHandler::create(&pointer);
  for (int type = PP_INPUTEVENT_TYPE_UNDEFINED; type <= PP_INPUTEVENT_TYPE_CHAR; ++type) {
    EXPECT_EQ(handler->canHandle(static_cast<PP_InputEvent_Type>(type)), type >= 0 && type <= 4)
        << type;
  }
  EXPECT_FALSE(handler->isFiltering());
  EXPECT_FALSE(handler->handleEvent(key(PP_INPUTEVENT_TYPE_KEYDOWN, 0, 65)));
  EXPECT_FALSE(handler->handleEvent(pp::InputEvent()));
  EXPECT_TRUE(pointer.sent.empty());
}

}  // namespace
