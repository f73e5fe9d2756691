/*
 * Checks that a TouchPointList hands its held points to its transmitter only on release, and only
 * once per batch, and checks the default value and the acceptance rule of
 * ServerSideScalingSettings. RecordingTransmitter stands in for the transmitter and keeps every
 * call, so each test can count calls and compare the points afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "viewersdk/touch/ServerSideScalingSettings.h"
#include "viewersdk/touch/TouchPointList.h"

namespace qovviewersdk {
namespace {

// Keeps a copy of each call's points and release flag, in call order, for later checks.
class RecordingTransmitter : public TouchEventTransmitter {
 public:
  void transmitTouchEvent(const std::vector<QovTouchDescriptor>& points, bool release) override {
    calls.push_back({points, release});
  }
  struct Call {
    std::vector<QovTouchDescriptor> points;
    bool release;
  };
  std::vector<Call> calls;
};

TEST(TouchPointListTest, ReleaseTransmitsHeldPointsOnceThenNothing) {
  RecordingTransmitter transmitter;
  TouchPointList list(&transmitter);
  // Releasing a list that holds no points must not transmit at all.
  list.release();
  EXPECT_TRUE(transmitter.calls.empty());

  QovTouchDescriptor a, b;
  // Distinct fill bytes give two descriptors that memcmp can tell apart without naming their
  // fields.
  std::memset(&a, 0x11, sizeof a);
  std::memset(&b, 0x22, sizeof b);
  list.add(a);
  list.add(b);
  list.release();
  ASSERT_EQ(transmitter.calls.size(), 1u);
  EXPECT_TRUE(transmitter.calls[0].release);
  ASSERT_EQ(transmitter.calls[0].points.size(), 2u);
  // The second point added is the second one sent, so the list keeps insertion order.
  EXPECT_EQ(std::memcmp(&transmitter.calls[0].points[1], &b, sizeof b), 0);
  EXPECT_TRUE(list.empty());
  // The earlier release emptied the list, so this one adds no call.
  list.release();
  EXPECT_EQ(transmitter.calls.size(), 1u);
}

TEST(ServerSideScalingSettingsTest, DefaultAndAcceptableRequests) {
  const ServerSideScalingSettings empty;
  // A default-constructed value equals (0, 0, true).
  EXPECT_EQ(empty, ServerSideScalingSettings(0, 0, true));
  const struct {
    int32_t first, second;
    // The cases accept both values zero or both nonzero, including a negative first value, and
    // refuse exactly one zero.
    bool acceptable;
  } cases[] = {{0, 0, true}, {800, 600, true}, {-1, 5, true}, {0, 600, false}, {800, 0, false}};
  for (const auto& c : cases)
    EXPECT_EQ(ServerSideScalingSettings::acceptable(c.first, c.second), c.acceptable)
        << c.first << "," << c.second;
  ServerSideScalingSettings copy;
  copy = ServerSideScalingSettings(800, 600, false);
  EXPECT_EQ(copy.first, 800);
  EXPECT_EQ(copy.second, 600);
  EXPECT_FALSE(copy.flag);
}

}  // namespace
}  // namespace qovviewersdk
