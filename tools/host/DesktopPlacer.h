// host::DesktopPlacer: where the module's painting puts the desktop in each
// surface it flushes, for the web bridge (web::FramePlacer). The module
// tells the page the desktop's size ("onSizeChanged"); the placer keeps the
// last one of its instance and places each surface by the painter's own
// arithmetic (nacl::FrameBufferUtils::placeFrame), so that the page maps
// its pointer onto the pixel drawn under it.
//
// A surface painted just before the module posts a new size is placed with
// the old one; the next flush, whole with the new placement, mends it.
#ifndef HOST_DESKTOPPLACER_H
#define HOST_DESKTOPPLACER_H

#include <cstdint>

#include "web/FramePlacement.h"

namespace host {

class DesktopPlacer : public web::FramePlacer {
 public:
  void instanceMade() override;
  void posted(const pp::Var& message) override;
  web::FramePlacement place(const pp::Size& size) override;

 private:
  std::uint32_t desktopWidth_ = 0;  // 0 x 0 until the module says
  std::uint32_t desktopHeight_ = 0;
};

}  // namespace host

#endif  // HOST_DESKTOPPLACER_H
