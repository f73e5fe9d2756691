// The input-event dispatcher as the instance uses it (empty: every event
// unhandled, nothing requested), and with the key handler registered.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "events/InputEventDispatcher.h"
#include "events/KeyEventHandler.h"
#include "events/KeyEventSender.h"
#include "platform/browser/BrowserFixture.h"
#include "pp/KeyboardInputEvent.h"
#include "pp/MouseInputEvent.h"
#include "util/Assertion.h"

namespace {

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

const pp::InstanceHandle kInstance(1);

pp::InputEvent key(PP_InputEvent_Type type, uint32_t modifiers, uint32_t code,
                   const pp::Var& text = pp::Var()) {
  return pp::KeyboardInputEvent(kInstance, type, 1.0, modifiers, code, text);
}

pp::InputEvent mouse(PP_InputEvent_Type type) {
  return pp::MouseInputEvent(kInstance, type, 1.0, 0, PP_INPUTEVENT_MOUSEBUTTON_LEFT,
                             pp::Point(1, 2), 1);
}

class DispatcherTest : public BrowserFixture {};

TEST_F(DispatcherTest, AnEmptyDispatcherRequestsNothingAndHandlesNothing) {
  nacl::InputEventDispatcher dispatcher;
  dispatcher.requestInputEvents(instance());
  EXPECT_EQ(browser.requestedInputEvents(handle, true), 0u);
  EXPECT_EQ(browser.requestedInputEvents(handle, false), 0u);
  for (const pp::InputEvent& event :
       {mouse(PP_INPUTEVENT_TYPE_MOUSEDOWN), key(PP_INPUTEVENT_TYPE_KEYDOWN, 0, 65),
        mouse(PP_INPUTEVENT_TYPE_WHEEL), pp::InputEvent()}) {
    EXPECT_FALSE(dispatcher.dispatchInputEvent(event));
  }
  EXPECT_THROW(dispatcher.registerEventHandler(nullptr), util::Assertion);
}

TEST_F(DispatcherTest, TheKeyHandlerAsksForFilteredKeysAndSendsKeysyms) {
  RecordingKeySender sender;
  nacl::InputEventDispatcher dispatcher;
  dispatcher.registerEventHandler(nacl::KeyEventHandler::create(&sender));
  dispatcher.requestInputEvents(instance());
  EXPECT_EQ(browser.requestedInputEvents(handle, true),
            static_cast<uint32_t>(PP_INPUTEVENT_CLASS_KEYBOARD));
  EXPECT_EQ(browser.requestedInputEvents(handle, false), 0u);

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
    sender.sent.clear();
    EXPECT_EQ(dispatcher.dispatchInputEvent(c.event), c.handled) << c.label;
    EXPECT_EQ(sender.sent, c.sent) << c.label;
  }
}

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

}  // namespace
