/*
 * Converts the estimator's kbit/s to bit/s, clamped to int32.
 */
#include "viewersdk/updates/LineSpeedProperty.h"

#include <cstdint>

namespace qovviewersdk {

int32_t lineSpeedProperty(const rfb::LineSpeedEstimator& estimator) {
  if (!estimator.hasEstimate()) return 0;
  const int64_t kbit = estimator.getBandwidth();
  if (kbit <= 0) return 0;
  // INT32_MAX/1000 is 2147483; any larger kbit value would overflow.
  if (kbit > INT32_MAX / 1000) return INT32_MAX;
  return static_cast<int32_t>(kbit * 1000);
}

}  // namespace qovviewersdk
