// qovviewersdk::ServerSideScalingSettings: the application's request for
// the server to scale its desktop, as the SetScaling message carries it: a
// first and a second value and a flag. Built empty as (0, 0, true). A value
// copied and assigned whole; any thread.
#ifndef QOVVIEWERSDK_SERVERSIDESCALINGSETTINGS_H
#define QOVVIEWERSDK_SERVERSIDESCALINGSETTINGS_H

#include <cstdint>

namespace qovviewersdk {

struct ServerSideScalingSettings {
  ServerSideScalingSettings() = default;
  ServerSideScalingSettings(int32_t first, int32_t second, bool flag)
      : first(first), second(second), flag(flag) {}

  // A request is acceptable when its two values are both 0 or both not.
  static bool acceptable(int32_t first, int32_t second) { return (first == 0) == (second == 0); }

  bool operator==(const ServerSideScalingSettings& o) const {
    return first == o.first && second == o.second && flag == o.flag;
  }
  bool operator!=(const ServerSideScalingSettings& o) const { return !(*this == o); }

  int32_t first = 0;
  int32_t second = 0;
  bool flag = true;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_SERVERSIDESCALINGSETTINGS_H
