#include "events/KeyCodes.h"

#include <array>
#include <cstddef>

namespace nacl {

namespace {

// Codes first..last map to plain + (code - first) and shifted + (code - first).
struct KeyRange {
  int first;
  int last;
  uint32_t plain;
  uint32_t shifted;
};

constexpr KeyRange kKeyRanges[] = {
    {8, 8, 0xFF08, 0xFF08},      // BackSpace
    {9, 9, 0xFF09, 0xFE20},      // Tab, ISO_Left_Tab
    {12, 12, 0xFF0B, 0xFF0B},    // Clear
    {13, 13, 0xFF0D, 0xFF0D},    // Return
    {16, 16, 0xFFE1, 0xFFE1},    // Shift_L
    {17, 17, 0xFFE3, 0xFFE3},    // Control_L
    {18, 18, 0xFFE9, 0xFFE9},    // Alt_L
    {19, 19, 0xFF13, 0xFF13},    // Pause
    {20, 20, 0xFFE5, 0xFFE5},    // Caps_Lock
    {21, 21, 0xFF2D, 0xFF2D},    // Kana_Lock
    {25, 25, 0xFF34, 0xFF34},    // Hangul_Hanja
    {27, 27, 0xFF1B, 0xFF1B},    // Escape
    {28, 28, 0xFF23, 0xFF23},    // Henkan_Mode
    {29, 29, 0xFF22, 0xFF22},    // Muhenkan
    {32, 32, 0x0020, 0x0020},    // space
    {33, 35, 0xFF55, 0xFF55},    // Page Up, Page Down, End
    {36, 40, 0xFF50, 0xFF50},    // Home, Left, Up, Right, Down
    {41, 41, 0xFF60, 0xFF60},    // Select
    {42, 42, 0xFF61, 0xFF61},    // Print
    {43, 43, 0xFF62, 0xFF62},    // Execute
    {45, 45, 0xFF63, 0xFF63},    // Insert
    {46, 46, 0xFFFF, 0xFFFF},    // Delete
    {47, 47, 0xFF6A, 0xFF6A},    // Help
    {48, 48, 0x30, 0x29},        // 0 )
    {49, 49, 0x31, 0x21},        // 1 !
    {50, 50, 0x32, 0x40},        // 2 @
    {51, 51, 0x33, 0x23},        // 3 #
    {52, 52, 0x34, 0x24},        // 4 $
    {53, 53, 0x35, 0x25},        // 5 %
    {54, 54, 0x36, 0x5E},        // 6 ^
    {55, 55, 0x37, 0x26},        // 7 &
    {56, 56, 0x38, 0x2A},        // 8 *
    {57, 57, 0x39, 0x28},        // 9 (
    {65, 90, 0x61, 0x41},        // a..z, A..Z
    {91, 91, 0xFFEB, 0xFFEB},    // Super_L
    {92, 92, 0xFFEC, 0xFFEC},    // Super_R
    {93, 93, 0xFF67, 0xFF67},    // Menu
    {96, 105, 0xFFB0, 0xFFB0},   // KP_0..KP_9
    {106, 106, 0xFFAA, 0xFFAA},  // KP_Multiply
    {107, 107, 0xFFAB, 0xFFAB},  // KP_Add
    {109, 109, 0xFFAD, 0xFFAD},  // KP_Subtract
    {110, 110, 0xFFAE, 0xFFAE},  // KP_Decimal
    {111, 111, 0xFFAF, 0xFFAF},  // KP_Divide
    {112, 135, 0xFFBE, 0xFFBE},  // F1..F24
    {144, 144, 0xFF7F, 0xFF7F},  // Num_Lock
    {145, 145, 0xFF14, 0xFF14},  // Scroll_Lock
    {186, 186, 0x3B, 0x3A},      // ; :
    {187, 187, 0x3D, 0x2B},      // = +
    {188, 188, 0x2C, 0x3C},      // , <
    {189, 189, 0x2D, 0x5F},      // - _
    {190, 190, 0x2E, 0x3E},      // . >
    {191, 191, 0x2F, 0x3F},      // / ?
    {192, 192, 0x60, 0x7E},      // ` ~
    {219, 219, 0x5B, 0x7B},      // [ {
    {220, 220, 0x5C, 0x7C},      // \ |
    {221, 221, 0x5D, 0x7D},      // ] }
    {222, 222, 0x27, 0x22},      // ' "
    {243, 243, 0xFF2A, 0xFF2A},  // Zenkaku_Hankaku
    {244, 244, 0xFF2A, 0xFF2A},  // the same
};

constexpr int kTableSize = 245;

struct KeyTable {
  std::array<uint32_t, kTableSize> plain{};
  std::array<uint32_t, kTableSize> shifted{};
};

// Expanded once at compile time, so a lookup is one index.
constexpr KeyTable expand() {
  KeyTable table;
  for (const KeyRange& range : kKeyRanges) {
    for (int code = range.first; code <= range.last; ++code) {
      const uint32_t offset = static_cast<uint32_t>(code - range.first);
      table.plain[static_cast<size_t>(code)] = range.plain + offset;
      table.shifted[static_cast<size_t>(code)] = range.shifted + offset;
    }
  }
  return table;
}

constexpr KeyTable kKeyTable = expand();

}  // namespace

uint32_t virtualKeyToKeysym(int keyCode, bool shift) {
  if (keyCode < 0 || keyCode >= kTableSize) return 0;
  const size_t index = static_cast<size_t>(keyCode);
  return shift ? kKeyTable.shifted[index] : kKeyTable.plain[index];
}

}  // namespace nacl
