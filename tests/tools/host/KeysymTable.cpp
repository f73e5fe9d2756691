// Prints the module's keysym for every key code from -1 to 256, without and
// with shift, one "CODE SHIFT KEYSYM" line each (decimal), for the check
// that the page's own table says the same.
#include <cstdio>

#include "events/KeyCodes.h"

int main() {
  for (int code = -1; code <= 256; ++code)
    for (int shift = 0; shift <= 1; ++shift)
      std::printf("%d %d %u\n", code, shift,
                  static_cast<unsigned>(nacl::virtualKeyToKeysym(code, shift != 0)));
  return 0;
}
