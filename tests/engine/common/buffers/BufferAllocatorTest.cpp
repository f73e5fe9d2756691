/*
 * Tests BufferAllocator, which hands out fixed-size blocks wrapped as IBuffer and keeps returned
 * blocks in a capped pool for reuse, plus the Buffer and Array factories. Calls on the allocator
 * are made while holding a ScopedLock on the allocator itself; the fixture's helpers take that
 * lock for single calls, and tests making several calls hold it once around them. Releasing the
 * last RefPtr to a buffer hands its block back, to be pooled or freed by size and limit.
 */
#include "common/BufferAllocator.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/Array.h"
#include "common/Buffer.h"
#include "common/RefPtr.h"
#include "common/ScopedLock.h"

namespace {

using qov::RefPtr;

class BufferAllocatorTest : public ::testing::Test {
 protected:
  RefPtr<qov::IBuffer> allocate() {
    qov::ScopedLock lock(*allocator_);
    return RefPtr<qov::IBuffer>(allocator_->allocateBuffer());
  }
  int pooled() {
    qov::ScopedLock lock(*allocator_);
    return allocator_->pooledCount();
  }

  // Block size 4096 bytes, pool limit 16 blocks.
  RefPtr<qov::BufferAllocator> allocator_{qov::BufferAllocator::create(4096, 16)};
};

TEST_F(BufferAllocatorTest, NewBufferHasEmptyRangeAtBlockStart) {
  RefPtr<qov::IBuffer> b = allocate();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->getBlockSize(), 4096);
  EXPECT_EQ(b->getBlockEnd(), b->getBlockStart() + 4096);
  EXPECT_EQ(b->getRangeStart(), b->getBlockStart());
  EXPECT_EQ(b->getRangeEnd(), b->getBlockStart());
  EXPECT_EQ(b->getRangeLength(), 0);
}

TEST_F(BufferAllocatorTest, PoolKeepsAtMostTheLimitAndFreesTheRest) {
  std::vector<RefPtr<qov::IBuffer>> buffers;
  // 17 buffers are out, so the pool is empty; clearing returns all 17 but only 16 fit under the
  // limit.
  for (int i = 0; i < 17; ++i) buffers.push_back(allocate());
  EXPECT_EQ(pooled(), 0);
  buffers.clear();
  EXPECT_EQ(pooled(), 16);  // the 17th block was freed (the leak checker sees it)
  for (int i = 0; i < 16; ++i) buffers.push_back(allocate());
  EXPECT_EQ(pooled(), 0);
}

TEST_F(BufferAllocatorTest, ReusesTheMostRecentlyReturnedBlock) {
  RefPtr<qov::IBuffer> a = allocate(), b = allocate();
  uint8_t* blockA = a->getBlockStart();
  uint8_t* blockB = b->getBlockStart();
  a.reset();
  b.reset();
  // The pool is last-in first-out, so b's block comes out first. This temporary dies at the end of
  // the statement and puts blockB back, so the next allocation gets it again and the one after
  // gets blockA.
  EXPECT_EQ(allocate()->getBlockStart(), blockB);
  RefPtr<qov::IBuffer> again = allocate();
  EXPECT_EQ(again->getBlockStart(), blockB);
  EXPECT_EQ(allocate()->getBlockStart(), blockA);
}

TEST_F(BufferAllocatorTest, SetRangeAcceptsOnlyRangesInsideTheBlock) {
  RefPtr<qov::IBuffer> b = allocate();
  uint8_t* s = b->getBlockStart();
  uint8_t* e = b->getBlockEnd();
  ASSERT_EQ(b->setRange(s + 10, s + 20), 0);
  struct Case {
    const char* name;
    uint8_t* start;
    uint8_t* end;
    int expected;
  };
  const Case cases[] = {
      {"start after end", s + 30, s + 29, -1},
      {"end beyond block", s, e + 1, -1},
      {"start before block", s - 1, s + 5, -1},
      {"whole block", s, e, 0},
      {"empty at end", e, e, 0},
      {"middle", s + 100, s + 200, 0},
  };
  // A rejected setRange keeps the previous range, so the expected range only advances on cases
  // that succeed.
  uint8_t* lastStart = s + 10;
  uint8_t* lastEnd = s + 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(b->setRange(c.start, c.end), c.expected);
    if (c.expected == 0) {
      lastStart = c.start;
      lastEnd = c.end;
    }
    EXPECT_EQ(b->getRangeStart(), lastStart);
    EXPECT_EQ(b->getRangeEnd(), lastEnd);
    EXPECT_EQ(b->getRangeLength(), lastEnd - lastStart);
  }
}

TEST_F(BufferAllocatorTest, RecycleTakesAnyBlockButPoolsOnlyItsSize) {
  qov::ScopedLock lock(*allocator_);
  uint8_t* other = new uint8_t[100];
  // Any valid block is taken: a wrong-sized one is freed with 0 returned, and only a 4096-byte one
  // is pooled. An empty or reversed range or a null pointer is refused with -1 and the block stays
  // with the caller.
  EXPECT_EQ(allocator_->recycleBufferData(other, other + 100), 0);  // freed
  EXPECT_EQ(allocator_->pooledCount(), 0);
  uint8_t* same = new uint8_t[4096];
  EXPECT_EQ(allocator_->recycleBufferData(same, same + 4096), 0);
  EXPECT_EQ(allocator_->pooledCount(), 1);

  uint8_t* kept = new uint8_t[8];
  EXPECT_EQ(allocator_->recycleBufferData(kept, kept), -1);
  EXPECT_EQ(allocator_->recycleBufferData(kept + 4, kept), -1);
  EXPECT_EQ(allocator_->recycleBufferData(nullptr, kept), -1);
  EXPECT_EQ(allocator_->recycleBufferData(kept, nullptr), -1);
  delete[] kept;  // still ours
}

TEST_F(BufferAllocatorTest, NewBufferSizeEmptiesThePool) {
  allocate().reset();
  EXPECT_EQ(pooled(), 1);
  qov::ScopedLock lock(*allocator_);
  // Setting the current size keeps the pool; a non-positive size is refused and changes nothing; a
  // new size drops every pooled block.
  EXPECT_EQ(allocator_->setBufferSize(4096), 0);  // unchanged: pool kept
  EXPECT_EQ(allocator_->pooledCount(), 1);
  EXPECT_EQ(allocator_->setBufferSize(0), -1);
  EXPECT_EQ(allocator_->setBufferSize(-4096), -1);
  EXPECT_EQ(allocator_->getBufferSize(), 4096);
  EXPECT_EQ(allocator_->setBufferSize(1000), 0);
  EXPECT_EQ(allocator_->pooledCount(), 0);
  RefPtr<qov::IBuffer> b(allocator_->allocateBuffer());
  EXPECT_EQ(b->getBlockSize(), 1000);
}

TEST_F(BufferAllocatorTest, BufferOfTheOldSizeIsFreedNotPooled) {
  RefPtr<qov::IBuffer> old = allocate();
  {
    qov::ScopedLock lock(*allocator_);
    allocator_->setBufferSize(2048);
  }
  // Returned after the size changed to 2048, the 4096-byte block is freed instead of pooled.
  old.reset();
  EXPECT_EQ(pooled(), 0);
}

TEST_F(BufferAllocatorTest, NewLimitPurgesAndCapsThePool) {
  std::vector<RefPtr<qov::IBuffer>> buffers;
  for (int i = 0; i < 4; ++i) buffers.push_back(allocate());
  buffers.clear();
  EXPECT_EQ(pooled(), 4);
  {
    qov::ScopedLock lock(*allocator_);
    EXPECT_EQ(allocator_->setMaxPooled(16), 0);  // unchanged: kept
    EXPECT_EQ(allocator_->pooledCount(), 4);
    EXPECT_EQ(allocator_->setMaxPooled(-1), -1);
    // Lowering the limit from 16 to 2 empties the pool entirely rather than trimming it to 2.
    EXPECT_EQ(allocator_->setMaxPooled(2), 0);
    EXPECT_EQ(allocator_->getMaxPooled(), 2);
    EXPECT_EQ(allocator_->pooledCount(), 0);
  }
  for (int i = 0; i < 4; ++i) buffers.push_back(allocate());
  buffers.clear();
  EXPECT_EQ(pooled(), 2);
  {
    qov::ScopedLock lock(*allocator_);
    EXPECT_EQ(allocator_->purge(), 0);
    EXPECT_EQ(allocator_->pooledCount(), 0);
    EXPECT_EQ(allocator_->setMaxPooled(0), 0);
  }
  allocate().reset();
  EXPECT_EQ(pooled(), 0);  // a limit of 0 pools nothing
}

TEST_F(BufferAllocatorTest, AllocatorOutlivesItsBuffers) {
  RefPtr<qov::IBuffer> b = allocate();
  // The buffer holds its own reference to the allocator, so its block can still be returned after
  // the fixture's reference is dropped.
  allocator_.reset();  // the buffer still holds a reference
  b->setRange(b->getBlockStart(), b->getBlockStart() + 1);
  b.reset();  // returns its block, then the allocator goes (checked by ASan)
}

TEST(BufferFactoriesTest, RejectMissingOrNonPositiveArguments) {
  struct Case {
    int bufferSize;
    int maxPooled;
    bool made;
  };
  const Case cases[] = {
      {0, 8, false}, {-1, 8, false}, {4096, -1, false}, {1, 0, true}, {65536, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bufferSize);
    RefPtr<qov::BufferAllocator> a(qov::BufferAllocator::create(c.bufferSize, c.maxPooled));
    EXPECT_EQ(static_cast<bool>(a), c.made);
  }

  uint8_t block[4];
  EXPECT_EQ(qov::Array::create(nullptr, 4), nullptr);
  EXPECT_EQ(qov::Array::create(block, 0), nullptr);
  EXPECT_EQ(qov::Array::create(block, -4), nullptr);

  RefPtr<qov::BufferAllocator> a(qov::BufferAllocator::create(4, 1));
  EXPECT_EQ(qov::Buffer::create(nullptr, 4, a.get()), nullptr);
  EXPECT_EQ(qov::Buffer::create(block, 0, a.get()), nullptr);
  EXPECT_EQ(qov::Buffer::create(block, -1, a.get()), nullptr);
  EXPECT_EQ(qov::Buffer::create(block, 4, nullptr), nullptr);
}

TEST(ArrayTest, DetachGivesUpTheBlock) {
  uint8_t* block = new uint8_t[16];
  RefPtr<qov::IArray> array(qov::Array::create(block, 16));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->getSize(), 16);
  EXPECT_EQ(array->getData(), block);
  // After detach the array reports no data and size 0, so releasing it leaves the block to the
  // caller.
  EXPECT_EQ(array->detach(), 0);
  EXPECT_EQ(array->getSize(), 0);
  EXPECT_EQ(array->getData(), nullptr);
  array.reset();   // frees nothing
  delete[] block;  // so this is not a double free
}

}  // namespace
