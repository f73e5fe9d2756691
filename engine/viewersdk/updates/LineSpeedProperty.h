// The connection's line speed as the application reads it (property 6):
// bits per second in a signed 32-bit value. Viewer thread only, as the
// estimator.
#ifndef QOVVIEWERSDK_LINESPEEDPROPERTY_H
#define QOVVIEWERSDK_LINESPEEDPROPERTY_H

#include <cstdint>

#include "rfb/protocol/LineSpeedEstimator.h"

namespace qovviewersdk {

// The estimate in kbit/s times 1000, saturated at 2147483647 (fast lines,
// loopback among them, pass 2.1 Gbit/s); 0 while there is no estimate.
int32_t lineSpeedProperty(const rfb::LineSpeedEstimator& estimator);

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_LINESPEEDPROPERTY_H
