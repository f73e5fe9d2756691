#include "support/session/SessionClock.h"

#include "viewersdk/viewer/QovViewerImplBase.h"

namespace support {

void SessionClock::advanceMs(int64_t ms) {
  ticks_ += ms * plat::kTicksPerMs;
  if (QovViewerImplBase* viewer = viewer_.load()) viewer->wake();
}

}  // namespace support
