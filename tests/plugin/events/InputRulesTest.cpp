// The input handlers' rules: button masks, positions, and what a key
// event sends (a character as its code point).
#include <gtest/gtest.h>

#include <string>

#include "events/InputRules.h"

namespace {

using nacl::KeyEventAction;

// Button index 0, 1 and 2 give bits 1, 2 and 4. A down adds its button to the held ones (button 2
// with left held: 1 | 4 = 5), an up removes it (button 0 with left and middle held: 2), move and
// enter use the held bits, and leave and wheel give 0; buttons -1 and 3 add nothing, and modifiers
// with no button bits give 0.
TEST(InputRules, MouseButtonMasksByEventType) {
  const uint32_t left = nacl::kLeftButtonDownModifier;
  const uint32_t middle = nacl::kMiddleButtonDownModifier;
  const uint32_t right = nacl::kRightButtonDownModifier;
  const struct {
    int type;
    int button;
    uint32_t modifiers;
    int mask;
  } cases[] = {
      {nacl::kMouseDownEvent, 0, 0, 1},
      {nacl::kMouseDownEvent, 1, 0, 2},
      {nacl::kMouseDownEvent, 2, left, 5},
      {nacl::kMouseDownEvent, -1, right, 4},
      {nacl::kMouseDownEvent, 3, 0, 0},
      {nacl::kMouseUpEvent, 0, left | middle, 2},  // left released, middle held
      {nacl::kMouseUpEvent, 2, right, 0},
      {nacl::kMouseMoveEvent, 0, left | right, 5},
      {nacl::kMouseEnterEvent, -1, middle, 2},
      {nacl::kMouseLeaveEvent, 0, left | middle | right, 0},
      {nacl::kWheelEvent, 0, left, 0},
      {nacl::kMouseMoveEvent, 0, nacl::kShiftModifier | 0x200, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nacl::mouseButtonMask(c.type, c.button, c.modifiers), c.mask)
        << c.type << " " << c.button << " " << c.modifiers;
  }
}

// Both coordinates must lie in 0 to 65535, checked out to the int extremes; only accepted
// positions have their outputs compared.
TEST(InputRules, PointerPositionsWithinSixteenBitsOnly) {
  const struct {
    int x, y;
    bool accepted;
  } cases[] = {
      {0, 0, true},           {65535, 65535, true}, {65536, 0, false}, {0, 65536, false},
      {-1, 0, false},         {0, -1, false},       {640, 480, true},  {-2147483647 - 1, 0, false},
      {2147483647, 0, false},
  };
  for (const auto& c : cases) {
    // Preset to 1; after a refusal the outputs are not checked.
    uint16_t x = 1, y = 1;
    EXPECT_EQ(nacl::pointerPosition(c.x, c.y, &x, &y), c.accepted) << c.x << "," << c.y;
    if (c.accepted) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
    }
  }
}

// One case: the event's type, code, modifiers and optional text, then the expected action kind,
// key event type and value.
struct KeyCase {
  const char* label;
  int type;
  int keyCode;
  uint32_t modifiers;
  const char* text;  // null: the event has no character text
  KeyEventAction::Kind kind;
  int keyEventType;
  uint32_t value;
};

// Key down sends type 2 and key up type 1 with the code's keysym, modifiers 1 picking the shifted
// one; a character event sends its text's code point. Here a key event whose text decodes to a
// code point sends nothing, while empty or undecodable text keeps the keysym, and a character
// event without decodable text sends nothing.
TEST(InputRules, KeyEventsSendKeysymsOrCodePoints) {
  const KeyCase cases[] = {
      {"key down A", nacl::kKeyDownEvent, 65, 0, nullptr, KeyEventAction::kKeyEvent, 2, 0x61},
      {"key down shift A", nacl::kKeyDownEvent, 65, 1, nullptr, KeyEventAction::kKeyEvent, 2, 0x41},
      {"raw key down Tab", nacl::kRawKeyDownEvent, 9, 0, "", KeyEventAction::kKeyEvent, 2, 0xFF09},
      {"key up Enter", nacl::kKeyUpEvent, 13, 0, nullptr, KeyEventAction::kKeyEvent, 1, 0xFF0D},
      {"key down without keysym", nacl::kKeyDownEvent, 44, 0, nullptr, KeyEventAction::kNothing, 0,
       0},
      {"character e-acute", nacl::kCharEvent, 0, 0, "\xC3\xA9", KeyEventAction::kCharacter, 0,
       0xE9},
      {"character euro", nacl::kCharEvent, 0, 0, "\xE2\x82\xAC", KeyEventAction::kCharacter, 0,
       0x20AC},
      {"key down of a character", nacl::kKeyDownEvent, 65, 0, "a", KeyEventAction::kNothing, 0, 0},
      {"key up of a character", nacl::kKeyUpEvent, 65, 0, "a", KeyEventAction::kNothing, 0, 0},
      {"character without text", nacl::kCharEvent, 65, 0, nullptr, KeyEventAction::kNothing, 0, 0},
      {"character of invalid text", nacl::kCharEvent, 65, 0, "\xC3", KeyEventAction::kNothing, 0,
       0},
      {"key down with invalid text", nacl::kKeyDownEvent, 65, 0, "\xFF", KeyEventAction::kKeyEvent,
       2, 0x61},
      {"mouse type", nacl::kMouseDownEvent, 65, 0, nullptr, KeyEventAction::kNothing, 0, 0},
  };
  for (const KeyCase& c : cases) {
    // Keeps the string alive so its address can be passed; a null text case passes nullptr, not a
    // pointer to "".
    const std::string text = c.text != nullptr ? c.text : "";
    const KeyEventAction action =
        nacl::keyEventAction(c.type, c.keyCode, c.modifiers, c.text != nullptr ? &text : nullptr);
    EXPECT_EQ(action.kind, c.kind) << c.label;
    EXPECT_EQ(action.keyEventType, c.keyEventType) << c.label;
    EXPECT_EQ(action.value, c.value) << c.label;
  }
}

}  // namespace
