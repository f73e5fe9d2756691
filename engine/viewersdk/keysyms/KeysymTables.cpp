#include "viewersdk/keysyms/KeysymTables.h"

namespace qovviewersdk {

const KeysymAlias kKeysymAliasTable[] = {
    // Right-hand modifiers to the left-hand ones.
    {0xFFE2, 0xFFE1},  // Shift_R
    {0xFFE4, 0xFFE3},  // Control_R
    {0xFFE8, 0xFFE7},  // Meta_R
    {0xFFEA, 0xFFE9},  // Alt_R
    {0xFFEC, 0xFFEB},  // Super_R
    {0xFFEE, 0xFFED},  // Hyper_R
    {0xFF7E, 0xFE03},  // Mode_switch to ISO_Level3_Shift
    // Keypad keys to their main-keyboard keysyms.
    {0xFF80, 0x0020},  // KP_Space
    {0xFF89, 0xFF09},  // KP_Tab
    {0xFF8D, 0xFF0D},  // KP_Enter
    {0xFF91, 0xFFBE},  // KP_F1
    {0xFF92, 0xFFBF},  // KP_F2
    {0xFF93, 0xFFC0},  // KP_F3
    {0xFF94, 0xFFC1},  // KP_F4
    {0xFF95, 0xFF50},  // KP_Home
    {0xFF96, 0xFF51},  // KP_Left
    {0xFF97, 0xFF52},  // KP_Up
    {0xFF98, 0xFF53},  // KP_Right
    {0xFF99, 0xFF54},  // KP_Down
    {0xFF9A, 0xFF55},  // KP_Prior
    {0xFF9B, 0xFF56},  // KP_Next
    {0xFF9C, 0xFF57},  // KP_End
    {0xFF9D, 0xFF58},  // KP_Begin
    {0xFF9E, 0xFF63},  // KP_Insert
    {0xFF9F, 0xFFFF},  // KP_Delete
    {0xFFBD, 0x003D},  // KP_Equal
    {0xFFAA, 0x002A},  // KP_Multiply
    {0xFFAB, 0x002B},  // KP_Add
    {0xFFAC, 0x002C},  // KP_Separator
    {0xFFAD, 0x002D},  // KP_Subtract
    {0xFFAE, 0x002E},  // KP_Decimal
    {0xFFAF, 0x002F},  // KP_Divide
    {0xFFB0, 0x0030},  // KP_0
    {0xFFB1, 0x0031},
    {0xFFB2, 0x0032},
    {0xFFB3, 0x0033},
    {0xFFB4, 0x0034},
    {0xFFB5, 0x0035},
    {0xFFB6, 0x0036},
    {0xFFB7, 0x0037},
    {0xFFB8, 0x0038},
    {0xFFB9, 0x0039},  // KP_9
    {0, 0},
};

const int kKeysymAliasCount = 42;

const KeysymPropertyEntry kKeysymPropertyTable[] = {
    {0xFFBE, {0, 0x00}},  // F1
    {0xFFBF, {0, 0x01}},  // F2
    {0xFF8D, {0, 0x02}},  // KP_Enter
    {0xFF9F, {0, 0x03}},  // KP_Delete
    {0xFFAE, {0, 0x03}},  // KP_Decimal
    {0xFFAB, {0, '+'}},   // KP_Add
    {0xFFAD, {0, '-'}},   // KP_Subtract
    {0xFFB0, {0, '0'}},   // KP_0
    {0xFFB1, {0, '1'}},
    {0xFFB2, {0, '2'}},
    {0xFFB3, {0, '3'}},
    {0xFFB4, {0, '4'}},
    {0xFFB5, {0, '5'}},
    {0xFFB6, {0, '6'}},
    {0xFFB7, {0, '7'}},
    {0xFFB8, {0, '8'}},
    {0xFFB9, {0, '9'}},  // KP_9
    {0xFFAA, {0, '*'}},  // KP_Multiply
    {0xFFAF, {0, '#'}},  // KP_Divide
    {0xFF0B, {0, 'S'}},  // Clear
    {0xFFC0, {0, 'U'}},  // F3
    {0xFFC2, {0, 'S'}},  // F5
    {0xFF67, {0, 'M'}},  // Menu
    {0xFF1B, {0, 'B'}},  // Escape
    {0xFF50, {0, 'H'}},  // Home
    {0xFF95, {0, 'H'}},  // KP_Home
    {0xFF57, {0, 'M'}},  // End
    {0xFF9C, {0, 'M'}},  // KP_End
    {0xFF63, {0, 'E'}},  // Insert
    {0xFF9E, {0, 'E'}},  // KP_Insert
    {0xFF51, {0, 'h'}},  // Left
    {0xFF96, {0, 'h'}},  // KP_Left
    {0xFF54, {0, 'j'}},  // Down
    {0xFF99, {0, 'j'}},  // KP_Down
    {0xFF52, {0, 'k'}},  // Up
    {0xFF97, {0, 'k'}},  // KP_Up
    {0xFF53, {0, 'l'}},  // Right
    {0xFF98, {0, 'l'}},  // KP_Right
    {0, {0, 0}},
};

const int kKeysymPropertyCount = 38;

}  // namespace qovviewersdk
