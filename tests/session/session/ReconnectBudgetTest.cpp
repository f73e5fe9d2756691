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

TEST(ReconnectBudget, WaitsGrowBySecondsUntilTheTotalIsSpent) {
  // Events: 'L' a loss (its answer recorded), 'I' a server initialisation.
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
      {"an initialisation starts the waits again", "LLLIL", {0, 1000, 2000, 0}, 3000},
      {"an initialisation before any loss", "IL", {0}, 0},
      // 49 attempts spend 1,176,000 ms; after the initialisation 0 ... 7000
      // bring the total above the limit (1,204,000 ms), so the ninth loss
      // is refused.
      {"an initialisation keeps the total", std::string(49, 'L') + "I" + std::string(9, 'L'),
       ramp(0, 49) + ramp(0, 8) + std::vector<int64_t>{kRefused}, 1204000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    viewer::ReconnectBudget budget;
    std::vector<int64_t> answers;
    for (char event : c.events) {
      if (event == 'I') {
        budget.serverInitialized();
        EXPECT_EQ(budget.nextWaitMs(), 0u);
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
