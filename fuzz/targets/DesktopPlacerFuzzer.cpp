// The host's desktop placer: any text the module could post (a server's
// name or clipboard inside a callback, a malformed message) read for the
// desktop's size, then surfaces of any size placed.
//
// Input: U16 view width, U16 view height, then messages, each counted.
//
// Checked: nothing throws past the parser; a placement is unknown (all 0)
// or lies inside the surface with a desktop of sides above 0, the limiting
// side the view's own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "host/DesktopPlacer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const int32_t w = in.u16();
  const int32_t h = in.u16();
  host::DesktopPlacer placer;
  while (in.left() > 0) {
    const fuzz::Bytes bytes = in.counted();
    placer.posted(pp::Var(std::string(bytes.begin(), bytes.end())));
    const web::FramePlacement p = placer.place(pp::Size(w, h));
    if (p.desktopWidth == 0 || p.desktopHeight == 0) {
      FUZZ_CHECK(p == web::FramePlacement());
      continue;
    }
    FUZZ_CHECK(uint64_t{p.x} + p.width <= uint32_t(w) && uint64_t{p.y} + p.height <= uint32_t(h));
    FUZZ_CHECK(p.width == uint32_t(w) || p.height == uint32_t(h));
  }
  return 0;
}
