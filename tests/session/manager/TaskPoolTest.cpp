// The reused input-event tasks: a task comes back only once it has run, in
// posting order, up to the pool's limit; one not posted after all is reused
// next.
#include "manager/TaskPool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "manager/ManagerTask.h"
#include "support/manager/FakeSession.h"

namespace {

using managertest::FakeSession;
using testing::ElementsAre;
using viewer::SendKeyEventTask;
using viewer::SessionTask;
using viewer::SessionTaskArgument;
using Pool = viewer::TaskPool<SendKeyEventTask>;

// Runs `task` against `session` as the session's thread would.
void runOn(const std::shared_ptr<SessionTask>& task, const std::shared_ptr<FakeSession>& session) {
  SessionTaskArgument argument = session;
  task->run(argument);
}

TEST(TaskPool, ATaskIsReusedWithItsNewValuesOnlyOnceItHasRun) {
  const auto session = std::make_shared<FakeSession>();
  Pool pool(4);
  const auto first = pool.take(SendKeyEventTask(1, 1));
  const auto second = pool.take(SendKeyEventTask(2, 1));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  runOn(first, session);
  const auto third = pool.take(SendKeyEventTask(3, 2));
  EXPECT_EQ(third, first);
  // The second has not run: a new one, not the second again.
  const auto fourth = pool.take(SendKeyEventTask(4, 1));
  EXPECT_NE(fourth, second);
  EXPECT_NE(fourth, first);
  EXPECT_EQ(pool.size(), 3u);
  runOn(second, session);
  runOn(third, session);
  runOn(fourth, session);
  EXPECT_THAT(session->calls(), ElementsAre("sendKeyEvent 1 1", "sendKeyEvent 2 1",
                                            "sendKeyEvent 3 2", "sendKeyEvent 4 1"));
  EXPECT_EQ(third->getTypeName(), "SendKeyEventTask");
}

TEST(TaskPool, TasksComeBackInPostingOrderAfterTheRingGrew) {
  const auto session = std::make_shared<FakeSession>();
  Pool pool(8);
  const auto a = pool.take(SendKeyEventTask(1, 1));
  const auto b = pool.take(SendKeyEventTask(2, 1));
  runOn(a, session);
  EXPECT_EQ(pool.take(SendKeyEventTask(3, 1)), a);
  // b (posted before a's reuse) still waits: c is made, as the newest.
  const auto c = pool.take(SendKeyEventTask(4, 1));
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  runOn(b, session);
  runOn(a, session);
  runOn(c, session);
  EXPECT_EQ(pool.take(SendKeyEventTask(5, 1)), b);
  EXPECT_EQ(pool.take(SendKeyEventTask(6, 1)), a);
  EXPECT_EQ(pool.take(SendKeyEventTask(7, 1)), c);
  EXPECT_EQ(pool.size(), 3u);
}

TEST(TaskPool, AFullPoolGivesNothing) {
  const struct {
    const char* name;
    std::size_t limit;
    int taken;
  } cases[] = {{"limit 0", 0, 0}, {"limit 1", 1, 1}, {"limit 3", 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pool pool(c.limit);
    for (int i = 0; i < c.taken; ++i) EXPECT_TRUE(pool.take(SendKeyEventTask(1, 1)));
    EXPECT_FALSE(pool.take(SendKeyEventTask(2, 1)));
    EXPECT_EQ(pool.size(), c.limit);
  }
}

// A session whose key call throws.
class ThrowingSession : public FakeSession {
 public:
  void sendKeyEvent(unsigned int, int) override { throw std::runtime_error("key"); }
};

TEST(TaskPool, ARunThatThrowsStillFreesItsTask) {
  Pool pool(2);
  const auto task = pool.take(SendKeyEventTask(1, 1));
  SessionTaskArgument argument = std::make_shared<ThrowingSession>();
  EXPECT_THROW(task->run(argument), std::runtime_error);
  EXPECT_EQ(pool.take(SendKeyEventTask(2, 1)), task);
}

}  // namespace
