// A value read without a lock while a writer replaces it: a version lives
// while a reader holds it (the address sanitizer sees a read of one freed
// early), and goes at the first publication after its last reader.
#include "thread/SnapshotCell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A version whose values all equal its number; counts the versions alive.
struct Version {
  Version(int number, std::atomic<int>& alive) : values(64, number), alive(alive) { ++alive; }
  ~Version() {
    for (int& value : values) value = -1;
    --alive;
  }
  std::vector<int> values;
  std::atomic<int>& alive;
};

using Cell = thread::SnapshotCell<Version>;

std::unique_ptr<const Version> version(int number, std::atomic<int>& alive) {
  return std::make_unique<const Version>(number, alive);
}

TEST(SnapshotCell, AVersionReadLivesUntilItsReaderEndsThenGoesAtTheNextPublication) {
  std::atomic<int> alive(0);
  Cell cell(version(1, alive));
  {
    const Cell::Reader reader(cell);
    ASSERT_NE(reader.get(), nullptr);
    cell.publish(version(2, alive));
    cell.publish(version(3, alive));
    EXPECT_EQ(alive.load(), 2);  // version 2, never read, has gone already
    EXPECT_EQ(reader.get()->values.front(), 1);
    EXPECT_EQ(reader.get()->values.back(), 1);
    EXPECT_EQ(cell.retiredCount(), 1u);
  }
  const Cell::Reader later(cell);
  EXPECT_EQ(later.get()->values.front(), 3);
  cell.publish(version(4, alive));  // version 3 is still read: it stays
  EXPECT_EQ(alive.load(), 2);
  EXPECT_EQ(later.get()->values.front(), 3);
}

TEST(SnapshotCell, AThreadReadingOneCellCannotReadAnotherAtOnce) {
  std::atomic<int> alive(0);
  Cell first(version(1, alive));
  Cell second(version(2, alive));
  {
    const Cell::Reader outer(first);
    ASSERT_NE(outer.get(), nullptr);
    const Cell::Reader inner(second);
    EXPECT_EQ(inner.get(), nullptr);  // the caller takes its locked path
    EXPECT_EQ(outer.get()->values.front(), 1);
  }
  const Cell::Reader again(second);
  ASSERT_NE(again.get(), nullptr);
  EXPECT_EQ(again.get()->values.front(), 2);
}

// Readers on several threads (some ending and handing their slot on) while
// the writer publishes: every version read is whole, none is freed while
// read, and all but the current one have gone at the end.
TEST(SnapshotCell, ReadersAndAWriterAtOnce) {
  std::atomic<int> alive(0);
  {
    Cell cell(version(0, alive));
    std::atomic<bool> done(false);
    std::atomic<int> torn(0);
    const auto read = [&] {
      const Cell::Reader reader(cell);
      const Version* const v = reader.get();
      if (!v) return;
      const int number = v->values.front();
      for (int value : v->values) {
        if (value != number) ++torn;
      }
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
      readers.emplace_back([&] {
        while (!done) read();
      });
    }
    std::thread shortLived([&] {
      for (int round = 0; round < 200 && !done; ++round) std::thread(read).join();
    });
    for (int number = 1; number <= 3000; ++number) cell.publish(version(number, alive));
    done = true;
    for (std::thread& reader : readers) reader.join();
    shortLived.join();
    EXPECT_EQ(torn.load(), 0);
    cell.publish(version(-2, alive));
    EXPECT_EQ(cell.retiredCount(), 0u);
    EXPECT_EQ(alive.load(), 1);
  }
  EXPECT_EQ(alive.load(), 0);
}

}  // namespace
