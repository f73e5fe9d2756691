// Running a pixel kernel test at every SIMD level this machine has: the
// portable loops first, the best level last. A SimdLevelTest puts the
// supported level back when the test ends.
#ifndef SUPPORT_PIXELS_SIMDLEVELS_H
#define SUPPORT_PIXELS_SIMDLEVELS_H

#include <gtest/gtest.h>

#include <vector>

#include "rfb/pixels/SimdLevel.h"

namespace support {

inline std::vector<rfb::SimdLevel> simdLevels() {
  std::vector<rfb::SimdLevel> all;
  for (int l = 0; l <= static_cast<int>(rfb::supportedSimdLevel()); l++)
    all.push_back(static_cast<rfb::SimdLevel>(l));
  return all;
}

class SimdLevelTest : public ::testing::Test {
 protected:
  ~SimdLevelTest() override { rfb::setActiveSimdLevel(rfb::supportedSimdLevel()); }
};

}  // namespace support

#endif  // SUPPORT_PIXELS_SIMDLEVELS_H
