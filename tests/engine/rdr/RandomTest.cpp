/*
 * Tests the process-wide random source and the stream that reads from it. They cover
 * initialisation order, a runtime interface that is missing, errors raised by reads, and
 * concurrent readers. support::FakeRandom records each call's size, can fail or over-report the
 * next call, and counts overlapping calls. These tests expect its bytes to count up from 0, which
 * lets content be checked. Death tests run in a child process, so no source made by an earlier
 * test is present there.
 */
#include <gtest/gtest.h>

#include <errno.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "common/AssertionFailureException.h"
#include "irt/Irt.h"
#include "rdr/Random.h"
#include "rdr/RandomStream.h"
#include "support/irt/FakeRandom.h"

namespace {

using rdr::impl::Random;

TEST(RandomDeathTest, InstanceBeforeInitialiseIsAThrowingCheck) {
  // Run in a fresh process: elsewhere the source may exist already.
  EXPECT_EXIT(
      {
        try {
          // Without initialise, instance fails an assertion that throws AssertionFailureException.
          // Exit code 7 shows it was caught, and the pattern checks the logged message.
          Random::instance();
        } catch (qov::AssertionFailureException&) {
          std::exit(7);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(7),
      "QovViewerSDK: Error: Random.cpp: [0-9]+: instance: Assertion Failure");
}

TEST(RandomDeathTest, AMissingInterfaceFailsInitialiseUntilItIsThere) {
  EXPECT_EXIT(
      {
        irt::setRandomInterfaceMissingForTesting(true);
        try {
          // Exit codes 1 to 3 tell which expectation failed. A failed initialise must leave no
          // source behind, so instance still asserts until a later initialise succeeds.
          Random::initialise();
          std::exit(1);
        } catch (plat::Exception& e) {
          if (std::string(e.what()) != "unable to nacl query interface NACL_IRT_RANDOM_v0_1")
            std::exit(2);
        }
        try {
          Random::instance();
          std::exit(3);
        } catch (qov::AssertionFailureException&) {
        }
        irt::setRandomInterfaceMissingForTesting(false);
        Random::initialise();
        Random::instance();
        std::exit(7);
      },
      testing::ExitedWithCode(7), "");
}

TEST(Random, TheConstructorNeedsTheRuntimesInterface) {
  irt::setRandomInterfaceMissingForTesting(true);
  try {
    // The constructor itself queries the interface, so constructing fails as initialise does.
    Random random;
    ADD_FAILURE() << "no exception";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("unable to nacl query interface NACL_IRT_RANDOM_v0_1", e.what());
  }
  irt::setRandomInterfaceMissingForTesting(false);
  Random random;
  uint8_t buf[4];
  EXPECT_EQ(4u, random.read(buf, sizeof(buf)));
}

TEST(Random, TheProcessWideSourceIsCreatedOnce) {
  Random::initialise();
  Random* first = &Random::instance();
  // A second initialise must keep the same instance rather than replace it.
  Random::initialise();
  EXPECT_EQ(first, &Random::instance());
}

TEST(RandomStream, ReadsPassThroughEightByteRefills) {
  Random::initialise();
  support::FakeRandom fake;
  rdr::RandomStream in;
  EXPECT_FALSE(in.isRewindable());
  uint8_t buf[32];
  in.readBytesInto(buf, sizeof(buf));
  // 32 bytes come from four refills of 8 bytes each, whatever size the reader asks for.
  EXPECT_EQ((std::vector<size_t>{8, 8, 8, 8}), fake.calls());
  for (int i = 0; i < 32; ++i) EXPECT_EQ(i, buf[i]);

  std::vector<uint8_t> seed(2048);
  in.readBytesInto(seed.data(), seed.size());
  // 2048 more bytes take 256 more refills, 260 calls in all. The counting continues from 32, so
  // the last byte is 2079 truncated to 8 bits.
  EXPECT_EQ(4u + 2048 / 8, fake.calls().size());
  EXPECT_EQ(static_cast<uint8_t>(32 + 2047), seed.back());
}

TEST(Random, FailedReadsSurfaceAndGiveTheSourceBack) {
  Random::initialise();
  Random& random = Random::instance();
  support::FakeRandom fake;
  uint8_t buf[8];

  struct Case {
    const char* name;
    void (*arrange)(support::FakeRandom& fake);
    void* buf;
    size_t length;
    const char* error;
  } cases[] = {
      {"runtime error", [](support::FakeRandom& f) { f.failNext(EIO); }, buf, 8,
       "nacl_irt_random get_random_bytes failed: Input/output error (5)"},
      {"more bytes than asked", [](support::FakeRandom& f) { f.overReportNext(1); }, buf, 8,
       "Random::read: nBytesRead > len"},
      {"null buffer", [](support::FakeRandom&) {}, nullptr, 8, "Random::read: !buf"},
      {"zero length", [](support::FakeRandom&) {}, buf, 0, "Random::read: len <= 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(fake);
    try {
      random.read(c.buf, c.length);
      ADD_FAILURE() << "no exception";
    } catch (plat::Exception& e) {
      EXPECT_STREQ(c.error, e.what());
    }
    // Given back: the next read is served (it would wait for ever otherwise).
    EXPECT_EQ(8u, random.read(buf, 8));
  }

  // An errno from the runtime surfaces as a SystemException that carries the errno.
  fake.failNext(EACCES);
  try {
    random.read(buf, 8);
    ADD_FAILURE() << "no exception";
  } catch (plat::SystemException& e) {
    EXPECT_EQ(EACCES, e.err());
  }
}

TEST(RandomStream, ARuntimeErrorReachesTheReader) {
  Random::initialise();
  support::FakeRandom fake;
  rdr::RandomStream in;
  fake.failNext(EIO);
  try {
    in.readU32();
    ADD_FAILURE() << "no exception";
  } catch (plat::SystemException& e) {
    EXPECT_STREQ("nacl_irt_random get_random_bytes failed: Input/output error (5)", e.what());
  }
  // After the error the same stream must still read.
  in.readU32();
}

TEST(Random, ConcurrentReadersAreServedOneAtATime) {
  Random::initialise();
  support::FakeRandom fake;
  constexpr int kThreads = 4;
  constexpr int kReads = 300;
  std::vector<std::thread> threads;
  std::vector<size_t> sums(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &sums] {
      rdr::RandomStream in;
      uint8_t buf[64];
      for (int i = 0; i < kReads; ++i) {
        in.readBytesInto(buf, sizeof(buf));
        for (uint8_t b : buf) sums[t] += b;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // The fake must never have seen two calls in progress at once.
  EXPECT_EQ(0, fake.overlaps());
  // 4 threads × 300 reads × 64 bytes, refilled 8 bytes at a time, is 9600 calls.
  EXPECT_EQ(size_t(kThreads) * kReads * 64 / 8, fake.calls().size());
  // The pattern counts through every byte handed out exactly once.
  size_t total = 0;
  for (size_t s : sums) total += s;
  // 76800 bytes are 300 full cycles of 0..255, each summing 32640, so the total is 9792000 only if
  // no byte is repeated or skipped.
  EXPECT_EQ(size_t(kThreads) * kReads * 64 / 256 * (255 * 256 / 2), total);
}

}  // namespace
