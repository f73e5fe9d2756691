// Property 6: the estimator's kbit/s as bits per second, saturated where a
// fast line would overflow 32 bits.
#include "viewersdk/updates/LineSpeedProperty.h"

#include <gtest/gtest.h>

#include <vector>

#include "rdr/MemInStream.h"
#include "support/plat/ManualClock.h"

namespace {

// An estimate of one rectangle of `bytes` bytes that took `ms`
// milliseconds, the time base then shortened by a 1 ms ping when `ping`.
int32_t propertyAfter(int64_t bytes, int64_t ms, bool ping) {
  support::ManualClock clock;
  rfb::LineSpeedEstimator e(&clock);
  std::vector<uint8_t> data(static_cast<size_t>(bytes) + 1);
  rdr::MemInStream in(data.data(), data.size());
  e.loopStart();
  e.beginRect(&in);
  in.reposition(bytes);
  clock.advanceTicks(ms * rfb::LineSpeedEstimator::kTicksPerMs);
  e.endRect(&in);
  if (ping) {
    e.pingSent();
    clock.advanceTicks(rfb::LineSpeedEstimator::kTicksPerMs);
    e.pingReply();
    EXPECT_GT(e.getBandwidth(), INT32_MAX / 1000) << "the product would overflow";
  }
  return qovviewersdk::lineSpeedProperty(e);
}

TEST(LineSpeedPropertyTest, BitsPerSecondSaturatedAt32Bits) {
  support::ManualClock clock;
  rfb::LineSpeedEstimator none(&clock);
  EXPECT_EQ(0, qovviewersdk::lineSpeedProperty(none)) << "no estimate yet";

  // A plain measurement stays under the estimator's cap: its kbit/s x 1000.
  support::ManualClock c2;
  rfb::LineSpeedEstimator e(&c2);
  std::vector<uint8_t> data(1 << 20);
  rdr::MemInStream in(data.data(), data.size());
  e.loopStart();
  e.beginRect(&in);
  in.reposition(500000);
  c2.advanceTicks(400 * rfb::LineSpeedEstimator::kTicksPerMs);
  e.endRect(&in);
  ASSERT_TRUE(e.hasEstimate());
  EXPECT_EQ(e.getBandwidth() * 1000, qovviewersdk::lineSpeedProperty(e));

  // A ping reply of 1 ms lifts the estimate far past 2.1 Gbit/s.
  EXPECT_EQ(INT32_MAX, propertyAfter(800000, 300, true));
}

}  // namespace
