// Input events as the browser makes them and the instance reads them.
#include <gtest/gtest.h>

#include "pp/InputEvent.h"
#include "pp/InstanceHandle.h"
#include "pp/KeyboardInputEvent.h"
#include "pp/MouseInputEvent.h"

namespace {

TEST(InputEvent, EachReaderSeesOnlyItsOwnClass) {
  // Events are made here without a browser, for instance handle 1.
  const pp::InstanceHandle instance(1);
  struct Case {
    const char* name;
    pp::InputEvent event;
    PP_InputEvent_Type type;
    // Whether the keyboard and mouse readers should accept the event.
    bool keyboard, mouse;
  } cases[] = {
      {"key down", pp::KeyboardInputEvent(instance, PP_INPUTEVENT_TYPE_KEYDOWN, 2.5, 1, 65, pp::Var()),
       PP_INPUTEVENT_TYPE_KEYDOWN, true, false},
      {"character", pp::KeyboardInputEvent(instance, PP_INPUTEVENT_TYPE_CHAR, 2.5, 1, 0, pp::Var("é")),
       PP_INPUTEVENT_TYPE_CHAR, true, false},
      {"mouse up", pp::MouseInputEvent(instance, PP_INPUTEVENT_TYPE_MOUSEUP, 2.5, 0x80,
                                       PP_INPUTEVENT_MOUSEBUTTON_RIGHT, pp::Point(-1, 70000), 2),
       PP_INPUTEVENT_TYPE_MOUSEUP, false, true},
      {"keyboard type as mouse", pp::MouseInputEvent(instance, PP_INPUTEVENT_TYPE_KEYUP, 0, 0,
                                                     PP_INPUTEVENT_MOUSEBUTTON_LEFT, pp::Point(), 0),
       PP_INPUTEVENT_TYPE_UNDEFINED, false, false},
      {"wheel type as key", pp::KeyboardInputEvent(instance, PP_INPUTEVENT_TYPE_WHEEL, 0, 0, 1, pp::Var()),
       PP_INPUTEVENT_TYPE_UNDEFINED, false, false},
      {"null", pp::InputEvent(), PP_INPUTEVENT_TYPE_UNDEFINED, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.event.GetType(), c.type);
    // An event is null exactly when its type reads back as undefined.
    EXPECT_EQ(c.event.is_null(), c.type == PP_INPUTEVENT_TYPE_UNDEFINED);
    // Reading an event as the wrong class gives a null reader.
    EXPECT_EQ(pp::KeyboardInputEvent(c.event).is_null(), !c.keyboard);
    EXPECT_EQ(pp::MouseInputEvent(c.event).is_null(), !c.mouse);
  }
  const pp::KeyboardInputEvent character(cases[1].event);
  EXPECT_EQ(character.GetCharacterText().AsString(), "é");
  // The modifiers value 1 reads back as the shift-key bit.
  EXPECT_EQ(character.GetModifiers(), static_cast<std::uint32_t>(PP_INPUTEVENT_MODIFIER_SHIFTKEY));
  EXPECT_EQ(character.GetTimeStamp(), 2.5);
  const pp::KeyboardInputEvent key(cases[0].event);
  EXPECT_EQ(key.GetKeyCode(), 65u);
  // A key-down event has undefined character text.
  EXPECT_TRUE(key.GetCharacterText().is_undefined());  // text only for characters
  const pp::MouseInputEvent mouse(cases[2].event);
  EXPECT_EQ(mouse.GetButton(), PP_INPUTEVENT_MOUSEBUTTON_RIGHT);
  // Negative and large coordinates come back unchanged.
  EXPECT_EQ(mouse.GetPosition(), pp::Point(-1, 70000));
  EXPECT_EQ(mouse.GetClickCount(), 2);
  // The modifiers 0x80 read back as the middle-button bit.
  EXPECT_EQ(mouse.GetModifiers(), static_cast<std::uint32_t>(PP_INPUTEVENT_MODIFIER_MIDDLEBUTTONDOWN));
}

// Each type maps to its event class; undefined and the cast value 10 both give 0.
TEST(InputEvent, TypesBelongToTheirClasses) {
  const struct {
    PP_InputEvent_Type type;
    int eventClass;
  } cases[] = {
      {PP_INPUTEVENT_TYPE_MOUSEDOWN, PP_INPUTEVENT_CLASS_MOUSE},
      {PP_INPUTEVENT_TYPE_MOUSELEAVE, PP_INPUTEVENT_CLASS_MOUSE},
      {PP_INPUTEVENT_TYPE_WHEEL, PP_INPUTEVENT_CLASS_WHEEL},
      {PP_INPUTEVENT_TYPE_RAWKEYDOWN, PP_INPUTEVENT_CLASS_KEYBOARD},
      {PP_INPUTEVENT_TYPE_CHAR, PP_INPUTEVENT_CLASS_KEYBOARD},
      {PP_INPUTEVENT_TYPE_UNDEFINED, 0},
      {static_cast<PP_InputEvent_Type>(10), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(pp::InputEvent::ClassOf(c.type), c.eventClass);
  }
}

}  // namespace
