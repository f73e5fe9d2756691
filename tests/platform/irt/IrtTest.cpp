/*
 * Tests the interface query for the random-bytes table and the get_random_bytes function it hands
 * out. The query fills a table only for the known interface name and a size at least the table's,
 * returning the bytes filled or 0. By default the kernel serves the bytes; while a
 * support::FakeRandom exists it serves them instead, even through tables queried earlier, and a
 * testing switch makes the interface look missing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "irt/Irt.h"
#include "support/irt/FakeRandom.h"

namespace {

TEST(IrtQuery, FillsTheRandomTableOnlyWhenItFits) {
  struct Case {
    const char* name;
    const char* interfaceName;
    size_t tableSize;
    size_t filled;
  } cases[] = {
      {"exact size", irt::kNaclIrtRandomV0_1, sizeof(irt::nacl_irt_random),
       sizeof(irt::nacl_irt_random)},
      {"larger table", irt::kNaclIrtRandomV0_1, 4 * sizeof(irt::nacl_irt_random),
       sizeof(irt::nacl_irt_random)},
      {"too small", irt::kNaclIrtRandomV0_1, sizeof(irt::nacl_irt_random) - 1, 0},
      {"unknown name", "nacl-irt-random-0.2", sizeof(irt::nacl_irt_random), 0},
      {"no name", nullptr, sizeof(irt::nacl_irt_random), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four zeroed entries give "larger table" real storage for the size it passes, and a case that
    // fills nothing must leave the first entry's function pointer null.
    irt::nacl_irt_random table[4] = {};
    EXPECT_EQ(c.filled, irt::nacl_interface_query(c.interfaceName, table, c.tableSize));
    EXPECT_EQ(c.filled != 0, table[0].get_random_bytes != nullptr);
  }

  // With the switch on, even the known name at the exact size fills nothing; it is switched back
  // so later queries succeed.
  irt::setRandomInterfaceMissingForTesting(true);
  irt::nacl_irt_random table = {};
  EXPECT_EQ(0u, irt::nacl_interface_query(irt::kNaclIrtRandomV0_1, &table, sizeof(table)));
  irt::setRandomInterfaceMissingForTesting(false);
}

irt::nacl_irt_random queryRandom() {
  irt::nacl_irt_random table = {};
  EXPECT_EQ(sizeof(table),
            irt::nacl_interface_query(irt::kNaclIrtRandomV0_1, &table, sizeof(table)));
  return table;
}

TEST(IrtRandom, TheKernelFillsWholeBuffers) {
  irt::nacl_irt_random random = queryRandom();
  // Sizes run from one byte to 4 MiB (4 << 20); each call must fill the whole buffer and report
  // that count in nread.
  for (size_t count : {size_t(1), size_t(8), size_t(257), size_t(4) << 20}) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> a(count), b(count);
    size_t nread = 0;
    EXPECT_EQ(0, random.get_random_bytes(a.data(), count, &nread));
    EXPECT_EQ(count, nread);
    EXPECT_EQ(0, random.get_random_bytes(b.data(), count, &nread));
    EXPECT_EQ(count, nread);
    // Two draws of 8 or more bytes are expected to differ; a single byte could repeat by chance,
    // so it is not compared.
    if (count >= 8) {
      EXPECT_NE(a, b);
    }
  }
}

// The table is queried before the fake exists, so the fake must intercept calls through a table
// already handed out. It yields 0, 1, 2, 3, failNext(5) makes the next call return 5, calls()
// records the size of each request, and once the fake is gone the kernel serves 4 bytes again.
TEST(IrtRandom, ATestBackendReplacesTheKernelForTablesAlreadyHandedOut) {
  irt::nacl_irt_random random = queryRandom();
  uint8_t buf[4];
  size_t nread = 0;
  {
    support::FakeRandom fake;
    EXPECT_EQ(0, random.get_random_bytes(buf, sizeof(buf), &nread));
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 2, 3}), std::vector<uint8_t>(buf, buf + 4));
    fake.failNext(5);
    EXPECT_EQ(5, random.get_random_bytes(buf, sizeof(buf), &nread));
    EXPECT_EQ((std::vector<size_t>{4, 4}), fake.calls());
  }
  EXPECT_EQ(0, random.get_random_bytes(buf, sizeof(buf), &nread));
  EXPECT_EQ(4u, nread);
}

}  // namespace
