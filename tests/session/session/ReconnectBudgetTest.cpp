#include "session/ReconnectBudget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int64_t kRefused = -1;

// `count` waits starting at `fromMs`, a second apart.
std::vector<int64_t> ramp(int64_t fromMs, int count) {
  std::vector<int64_t> waits;
  for (int i = 0; i < count; ++i) waits.push_back(fromMs + i * 1000);
  return waits;
}

std::vector<int64_t> operator+(std::vector<int64_t> a, const std::vector<int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ReconnectBudget, WaitsGrowUntilTheTotalIsSpentAndStartAgainAfterAConnectionThatLasted) {
  // Events: 'L' a loss (its answer recorded); before it, 'S' the lost
  // connection had shown its desktop for 10 s, 's' for a millisecond less,
  // '0' for no time at all.
  const struct {
    const char* name;
    std::string events;
    std::vector<int64_t> answers;
    uint32_t totalMs;
  } cases[] = {
      {"the first loss retries at once", "L", {0}, 0},
      {"fifty attempts, the 51st loss refused", std::string(51, 'L'),
       ramp(0, 50) + std::vector<int64_t>{kRefused}, 1225000},
      {"a refusal changes nothing", std::string(53, 'L'),
       ramp(0, 50) + std::vector<int64_t>{kRefused, kRefused, kRefused}, 1225000},
      {"a desktop shown 10 s starts the waits again", "LLLSL", {0, 1000, 2000, 0}, 3000},
      {"shown a millisecond less, they keep growing", "LLLsL", {0, 1000, 2000, 3000}, 6000},
      {"shown no time at all, the same", "LLL0L", {0, 1000, 2000, 3000}, 6000},
      {"shown before the first loss", "SL", {0}, 0},
      // 49 attempts spend 1,176,000 ms; after the lasting connection
      // 0 ... 7000 bring the total above the limit (1,204,000 ms), so the
      // ninth loss is refused.
      {"a connection that lasted keeps the total",
       std::string(49, 'L') + "S" + std::string(9, 'L'),
       ramp(0, 49) + ramp(0, 8) + std::vector<int64_t>{kRefused}, 1204000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    viewer::ReconnectBudget budget;
    std::vector<int64_t> answers;
    for (char event : c.events) {
      if (event != 'L') {
        const uint32_t shownMs = event == 'S'   ? viewer::ReconnectBudget::kLastingMs
                                 : event == 's' ? viewer::ReconnectBudget::kLastingMs - 1
                                                : 0;
        budget.desktopLost(shownMs);
        if (event == 'S') {
          EXPECT_EQ(budget.nextWaitMs(), 0u);
        }
        continue;
      }
      uint32_t wait = 12345;
      answers.push_back(budget.nextAttempt(wait) ? int64_t{wait} : kRefused);
    }
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(budget.totalMs(), c.totalMs);
    EXPECT_EQ(budget.spent(), answers.back() == kRefused);
  }
}

}  // namespace
