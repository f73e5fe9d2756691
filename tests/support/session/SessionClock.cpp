/*
 * Each clock move wakes the attached viewer, if one is set.
 */
#include "support/session/SessionClock.h"

#include "viewersdk/viewer/QovViewerImplBase.h"

namespace support {

void SessionClock::moved() {
  if (QovViewerImplBase* viewer = viewer_.load()) viewer->wake();
}

}  // namespace support
