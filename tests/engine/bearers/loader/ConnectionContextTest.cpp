// The engine's side of one bearer connection: read() and write() over an
// asynchronous bearer, the completions, and the checks on the protocol.
#include "bearers/loader/ConnectionContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ConnectionRig.h"
#include "bearers/errors/BearerException.h"
#include "common/AssertionFailureException.h"
#include "common/BufferAllocator.h"
#include "common/ScopedLock.h"
#include "support/plat/StderrCapture.h"

namespace {

using qovviewersdk::BearerException;
using rig::ConnectionRig;
using rig::pattern;
using support::FakeBearer;

class ConnectionContextTest : public testing::Test {
 protected:
  // The fake's static state is reset around every test.
  void SetUp() override { FakeBearer::reset(); }
  void TearDown() override { FakeBearer::reset(); }
};

// One read() scenario: room is the size offered by the caller, and the expected fields describe
// the state after the call.
struct ReadCase {
  const char* name;
  std::function<void(ConnectionRig&)> setup;
  size_t room;
  QovBearerError code;
  size_t length;               // *length after the call
  std::string bytes;           // delivered, when the code is 0
  size_t bearerReads;          // Read calls reaching the bearer during the call
  QovBearerActivity activity;  // the bearer's mask afterwards
};

// Not started, read() goes straight to the bearer once. With a read in flight it returns 0 bytes
// without asking the bearer. A read that ended with 0 bytes gives Disconnected (6), and length
// keeps the 65536 passed in.
TEST_F(ConnectionContextTest, ReadSteps) {
  const std::string chunk = pattern(1000);
  const ReadCase cases[] = {
      {"not started: straight to the bearer", [](ConnectionRig&) {}, 100, 0, 0, "", 1, 0x0},
      {"in flight: nothing yet", [](ConnectionRig& r) { r.connect(); }, 65536, 0, 0, "", 0, 0x2},
      {"ended with 0: disconnected",
       [](ConnectionRig& r) {
         r.connect();
         r.deliverRead("");
       },
       65536, 6, 65536, "", 0, 0x3},
      {"chunk waits, room too small: the capacity is asked for",
       [&](ConnectionRig& r) {
         // With a waiting 1000-byte chunk and only 16800 bytes of room, the result is
         // BufferTooSmall (19) and length reports 65536, the capacity a read needs, rather than
         // the chunk's own 1000.
         r.connect();
         r.deliverRead(chunk);
       },
       16800, 19, 65536, "", 0, 0x3},
      {"chunk waits: handed out whole, next read started",
       [&](ConnectionRig& r) {
         // With enough room, the whole chunk is copied out, and a new bearer read starts within
         // the same call.
         r.connect();
         r.deliverRead(chunk);
       },
       65536, 0, 1000, chunk, 1, 0x2},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionRig r;
    c.setup(r);
    // Counts only the bearer Read calls made by this read().
    const size_t before = r.fake->reads().size();
    size_t length;
    std::string got;
    EXPECT_EQ(r.read(c.room, &length, &got), c.code);
    EXPECT_EQ(length, c.length);
    if (c.code == 0) {
      EXPECT_EQ(got, c.bytes);
    }
    EXPECT_EQ(r.fake->reads().size() - before, c.bearerReads);
    EXPECT_EQ(r.activity(), c.activity);
  }
}

TEST_F(ConnectionContextTest, NextReadStartsInTheHeldBufferAtFullCapacity) {
  // connect() starts the first bearer read at the full capacity of 65536.
  ConnectionRig r;
  r.connect();
  ASSERT_EQ(r.fake->reads().size(), 1u);
  EXPECT_EQ(r.fake->reads()[0].length, 65536u);
  r.deliverRead(pattern(10));
  size_t length;
  ASSERT_EQ(r.read(65536, &length), 0);
  ASSERT_EQ(r.fake->reads().size(), 2u);
  EXPECT_EQ(r.fake->reads()[1].length, 65536u);
  // The next read is started at full capacity in a buffer that is not the caller's memory.
  EXPECT_NE(r.fake->reads()[1].buffer, reinterpret_cast<unsigned char*>(&r.buffer[0]));
  // The next chunk comes in a new buffer; the emptied one may go.
  std::string got;
  // The second chunk is copied out intact after the first buffer has been emptied.
  r.deliverRead(pattern(20, 3));
  ASSERT_EQ(r.read(65536, &length, &got), 0);
  EXPECT_EQ(got, pattern(20, 3));
}

// Lending: the completed chunk's own buffer goes to the caller, and the next
// read is offered room of its own; every other step is read()'s.
TEST_F(ConnectionContextTest, LendReadHandsOverTheChunksBufferAndReadsOnElsewhere) {
  // The first rig is never connected, so lendRead() must start the first read itself.
  ConnectionRig r;
  qov::RefPtr<qov::IBuffer> block;
  // Not started: the bearer is asked, nothing is lent.
  EXPECT_EQ(r.context.lendRead(&block), QovBearerErrorNone);
  // Nothing is lent yet, but the bearer has been asked for one read.
  EXPECT_FALSE(block);
  EXPECT_EQ(r.fake->reads().size(), 1u);

  ConnectionRig c;
  c.connect();
  // In flight: nothing yet, the bearer is not asked.
  EXPECT_EQ(c.context.lendRead(&block), QovBearerErrorNone);
  // The connect's read is still pending, so nothing is lent and no second Read is made.
  EXPECT_FALSE(block);
  EXPECT_EQ(c.fake->reads().size(), 1u);

  c.deliverRead(pattern(1000));
  ASSERT_EQ(c.context.lendRead(&block), QovBearerErrorNone);
  ASSERT_TRUE(block);
  // The lent buffer's range covers exactly the 1000 delivered bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->getRangeStart()),
                        static_cast<size_t>(block->getRangeLength())),
            pattern(1000));
  // The next read started at once, in room that is not the lent buffer.
  ASSERT_EQ(c.fake->reads().size(), 2u);
  EXPECT_EQ(c.fake->reads()[1].length, 65536u);
  // The next read's buffer is not the start of the lent block, so the caller may keep the block.
  EXPECT_NE(c.fake->reads()[1].buffer, block->getBlockStart());
  EXPECT_EQ(c.activity(), 0x2);

  // The lent buffer is still the caller's while the next chunk arrives and
  // is lent in turn.
  c.deliverRead(pattern(20, 3));
  // The second chunk is lent in a different buffer, and the first block's bytes are still intact
  // while the caller holds it.
  qov::RefPtr<qov::IBuffer> next;
  ASSERT_EQ(c.context.lendRead(&next), QovBearerErrorNone);
  ASSERT_TRUE(next);
  EXPECT_NE(next.get(), block.get());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->getRangeStart()), 1000),
            pattern(1000));
  block.reset();

  // A failure to start the next read waits for the following call, once.
  c.deliverRead("hello");
  // The restart after "hello" fails: "hello" is still lent with success, and the failure is
  // returned by the following call, with no block.
  c.fake->failNextRead(QovBearerErrorHostUnreachable);
  ASSERT_EQ(c.context.lendRead(&block), QovBearerErrorNone);
  ASSERT_TRUE(block);
  EXPECT_EQ(c.context.lendRead(&block), QovBearerErrorHostUnreachable);
  EXPECT_FALSE(block);

  // Closed: 6; a null out: 22.
  ConnectionRig d;
  // A read that ended with 0 bytes marks the connection closed.
  d.connect();
  d.deliverRead("");
  EXPECT_EQ(d.context.lendRead(&block), QovBearerErrorDisconnected);
  EXPECT_EQ(d.context.lendRead(nullptr), QovBearerErrorInvalidParameter);
}

// A stream asks readReady() before lendRead() to learn cheaply that nothing
// has arrived: it says so only where lendRead() would lend nothing and start
// nothing, and never hides a chunk, a failure or the connection's end.
TEST_F(ConnectionContextTest, ReadReadyOnlyWhenLendingWouldDoNothing) {
  qov::RefPtr<qov::IBuffer> block;
  // Not started: lendRead() starts the first read, so it must be called.
  ConnectionRig r;
  // A fresh context reports ready, because only lendRead() can start its first read.
  EXPECT_TRUE(r.context.readReady());

  ConnectionRig c;
  c.connect();
  EXPECT_FALSE(c.context.readReady()) << "a read in flight";
  // A delivered chunk makes readReady() true, and lending it starts the next read, which makes it
  // false again.
  c.deliverRead(pattern(1000));
  EXPECT_TRUE(c.context.readReady()) << "a chunk waiting";
  ASSERT_EQ(c.context.lendRead(&block), QovBearerErrorNone);
  ASSERT_TRUE(block);
  EXPECT_FALSE(c.context.readReady()) << "the next read in flight";
  block.reset();

  // A failure to start the next read waits to be reported.
  c.deliverRead("hello");
  // A pending failure to restart reading also counts as ready, so that lendRead() gets to report
  // it.
  c.fake->failNextRead(QovBearerErrorHostUnreachable);
  ASSERT_EQ(c.context.lendRead(&block), QovBearerErrorNone);
  ASSERT_TRUE(block);
  EXPECT_TRUE(c.context.readReady());
  EXPECT_EQ(c.context.lendRead(&block), QovBearerErrorHostUnreachable);

  // Closed: lendRead() reports it.
  ConnectionRig d;
  // A read that ended with 0 bytes counts as ready, so lendRead() can report the disconnection.
  d.connect();
  d.deliverRead("");
  EXPECT_TRUE(d.context.readReady());
  EXPECT_EQ(d.context.lendRead(&block), QovBearerErrorDisconnected);
}

// A null buffer, a null length or a zero length is refused with InvalidParameter (22) by both
// read() and write(), before the bearer is called.
TEST_F(ConnectionContextTest, InvalidArguments) {
  ConnectionRig r;
  unsigned char byte;
  size_t length = 1;
  size_t none = 0;
  EXPECT_EQ(r.context.read(nullptr, &length), QovBearerErrorInvalidParameter);
  EXPECT_EQ(r.context.read(&byte, nullptr), QovBearerErrorInvalidParameter);
  EXPECT_EQ(r.context.read(&byte, &none), QovBearerErrorInvalidParameter);
  EXPECT_EQ(r.context.write(nullptr, &length), QovBearerErrorInvalidParameter);
  EXPECT_EQ(r.context.write(&byte, nullptr), QovBearerErrorInvalidParameter);
  EXPECT_EQ(r.context.write(&byte, &none), QovBearerErrorInvalidParameter);
  EXPECT_TRUE(r.fake->reads().empty());
  EXPECT_TRUE(r.fake->writes().empty());
}

// One write() scenario, each followed by a 5000-byte write: taken is how many of those bytes are
// accepted, and bearerWrites is how many Write calls the bearer sees.
struct WriteCase {
  const char* name;
  std::function<void(ConnectionRig&)> setup;
  QovBearerError code;
  size_t taken;
  size_t bearerWrites;
};

// The fake takes 4096 bytes per write. Not started, the write reaches the bearer at once. With a
// write in flight, 0 bytes are taken. A write that ended with 0 bytes gives Disconnected, and a
// write that completed whole lets the next 4096 bytes go.
TEST_F(ConnectionContextTest, WriteSteps) {
  auto firstWrite = [](ConnectionRig& r) {
    size_t taken;
    EXPECT_EQ(r.write(pattern(4096), &taken), 0);
    EXPECT_EQ(taken, 4096u);
  };
  const WriteCase cases[] = {
      {"not started: straight to the bearer, which takes 4096", [](ConnectionRig&) {}, 0, 4096, 1},
      {"in flight: nothing taken", firstWrite, 0, 0, 0},
      {"ended with 0: disconnected",
       [&](ConnectionRig& r) {
         firstWrite(r);
         r.deliverWrite(0);
       },
       6, 5000, 0},
      {"ended whole: the next bytes go",
       [&](ConnectionRig& r) {
         firstWrite(r);
         r.deliverWrite(4096);
       },
       0, 4096, 1},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionRig r;
    // Every case connects first, so a read is pending while writes start out idle.
    r.connect();
    c.setup(r);
    const size_t before = r.fake->writes().size();
    size_t taken;
    EXPECT_EQ(r.write(pattern(5000, 1), &taken), c.code);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(r.fake->writes().size() - before, c.bearerWrites);
  }
}

TEST_F(ConnectionContextTest, PartialWriteSendsTheRestBeforeNewBytes) {
  ConnectionRig r;
  r.connect();
  const std::string first = pattern(4096);
  size_t taken;
  // The whole 4096 bytes go out in one bearer write.
  ASSERT_EQ(r.write(first, &taken), 0);
  ASSERT_EQ(taken, 4096u);
  EXPECT_EQ(r.activity(), 0x0u);

  // 1000 written: the completion re-sends the 3096-byte rest at once.
  r.deliverWrite(1000);
  // The completion resends the remaining 4096 - 1000 = 3096 bytes at once, from within the
  // completion itself.
  ASSERT_EQ(r.fake->writes().size(), 2u);
  EXPECT_EQ(r.fake->writes()[1], first.substr(1000));

  // Meanwhile the stream's bytes wait.
  const std::string next = pattern(300, 9);
  // New bytes are refused (0 taken) while the rest is still in flight, so they can never overtake
  // it.
  EXPECT_EQ(r.write(next, &taken), 0);
  EXPECT_EQ(taken, 0u);

  // Once the rest has completed, the mask has 0x2 set and the next 300 bytes are taken.
  r.deliverWrite(3096);
  EXPECT_EQ(r.activity() & 0x2, 0x2u);
  EXPECT_EQ(r.write(next, &taken), 0);
  EXPECT_EQ(taken, 300u);
  EXPECT_EQ(r.fake->writes(), (std::vector<std::string>{first, first.substr(1000), next}));
}

TEST_F(ConnectionContextTest, FailedResendOfTheRestIsTheBearersError) {
  ConnectionRig r;
  r.connect();
  const std::string first = pattern(4096);
  size_t taken;
  ASSERT_EQ(r.write(first, &taken), 0);
  // The resend of the 3096-byte rest, started from the completion, fails and comes out of
  // deliver() as a BearerException for the write operation.
  r.fake->failNextWrite(QovBearerErrorDisconnected);
  r.fake->completeWrite(1000);
  try {
    r.context.deliver();
    FAIL() << "no exception";
  } catch (const BearerException& e) {
    EXPECT_EQ(e.error, QovBearerErrorDisconnected);
    EXPECT_STREQ(e.what(), "write: Disconnected (6)");
  }
  // The rest is kept: the next write sends it before any new byte.
  EXPECT_EQ(r.write(pattern(10, 5), &taken), 0);
  // No new byte is taken after the failure, and the bearer has seen only the first write and the
  // failed resend.
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(r.fake->writes(), (std::vector<std::string>{first, first.substr(1000)}));
}

// When the next read fails to start, the chunk already copied out is still delivered with 0. The
// failure is reported once, by the following call; the call after that starts a new read and
// returns 0 bytes.
TEST_F(ConnectionContextTest, ChunkCopiedOutIsDeliveredWhenTheNextReadFailsToStart) {
  ConnectionRig r;
  r.connect();
  r.deliverRead("hello");
  r.fake->failNextRead(QovBearerErrorHostUnreachable);
  size_t length;
  std::string got;
  EXPECT_EQ(r.read(65536, &length, &got), 0);
  EXPECT_EQ(got, "hello");
  // The failure comes with the next call, once.
  EXPECT_EQ(r.read(65536, &length), QovBearerErrorHostUnreachable);
  EXPECT_EQ(r.read(65536, &length), 0);
  EXPECT_EQ(length, 0u);
  // Three bearer Reads: the connect's, the failed restart, and the one started by the third
  // read().
  EXPECT_EQ(r.fake->reads().size(), 3u);
}

TEST_F(ConnectionContextTest, ConnectCompletion) {
  {
    ConnectionRig r;
    r.connect();
    // A successful connect sets status 3 and then 4, and starts the first read at 65536.
    EXPECT_EQ(r.context.statuses, (std::vector<QovBearerConnectionStatus>{3, 4}));
    EXPECT_EQ(r.activity(), 0x2u);
    ASSERT_EQ(r.fake->reads().size(), 1u);
    EXPECT_EQ(r.fake->reads()[0].length, 65536u);
  }
  {
    ConnectionRig r;
    EXPECT_EQ(r.context.establish(), 0);
    // A refused connect comes out of deliver() as a BearerException named after the connect
    // callback. Only status 3 is set and no read is started.
    r.fake->completeConnect(QovBearerErrorConnectionRefused);
    try {
      r.context.deliver();
      FAIL() << "no exception";
    } catch (const BearerException& e) {
      EXPECT_EQ(e.error, QovBearerErrorConnectionRefused);
      EXPECT_STREQ(e.what(), "onConnectEndCallback: ConnectionRefused (5)");
    }
    EXPECT_EQ(r.context.statuses, std::vector<QovBearerConnectionStatus>{3});
    EXPECT_TRUE(r.fake->reads().empty());
  }
}

TEST_F(ConnectionContextTest, RefusedActivityChangeThrows) {
  ConnectionRig r;
  // The fake refuses activity changes with Failed (11).
  r.fake->failActivity(QovBearerErrorFailed);
  EXPECT_THROW(
      {
        try {
          // The inner catch checks the text and rethrows, so EXPECT_THROW still sees the
          // exception's type.
          r.context.setActivity(0x1);
        } catch (const BearerException& e) {
          EXPECT_STREQ(e.what(), "setActivity: Failed (11)");
          throw;
        }
      },
      BearerException);
  EXPECT_THROW(
      {
        try {
          r.context.resetActivity(0x1);
        } catch (const BearerException& e) {
          EXPECT_STREQ(e.what(), "resetActivity: Failed (11)");
          throw;
        }
      },
      BearerException);
}

// A buffer of the read pool holding `range` bytes.
qov::RefPtr<qov::IBuffer> readBuffer(ConnectionRig& r, int range) {
  // Allocates one buffer from the context's read pool while holding the pool's lock, then narrows
  // its range to the first range bytes.
  qov::RefPtr<qov::IBufferAllocator> pool(r.context.getReadBufferAllocator());
  qov::ScopedLock lock(*pool);
  qov::RefPtr<qov::IBuffer> b(pool->allocateBuffer());
  b->setRange(b->getBlockStart(), b->getBlockStart() + range);
  return b;
}

// The check's error line from ConnectionContext.cpp naming `operation`, at
// whatever line the check sits.
bool isCheckLine(const std::string& text, const std::string& operation) {
  // Matches head + digits + tail, where the part between them must be one or more decimal digits,
  // as in "QovViewerSDK: Error: ConnectionContext.cpp: 123: read: Assertion Failure" ending in a
  // newline.
  const std::string head = "QovViewerSDK: Error: ConnectionContext.cpp: ";
  const std::string tail = ": " + operation + ": Assertion Failure\n";
  // Requiring the text to be strictly longer than head + tail makes sure there is at least one
  // character of line number.
  if (text.size() <= head.size() + tail.size()) return false;
  if (text.compare(0, head.size(), head) != 0) return false;
  if (text.compare(text.size() - tail.size(), tail.size(), tail) != 0) return false;
  const std::string line = text.substr(head.size(), text.size() - head.size() - tail.size());
  return line.find_first_not_of("0123456789") == std::string::npos;
}

struct BreachCase {
  const char* name;
  std::function<void(ConnectionRig&)> breach;
  const char* operation;
};

// Each misuse must throw AssertionFailureException and print one check line to stderr that names
// the operation where it was caught.
TEST_F(ConnectionContextTest, ProtocolBreachIsACheckNamingTheOperation) {
  const BreachCase cases[] = {
      {"read started while one is in flight",
       [](ConnectionRig& r) {
         r.connect();
         // Begins a second read while the connect's read is still pending.
         r.context.onReadBegin(10);
       },
       "onReadBegin"},
      {"write started while one is in flight",
       [](ConnectionRig& r) {
         size_t taken;
         r.write("abc", &taken);
         // The write left one write in flight; beginning another is the breach.
         r.context.onWriteBegin(10);
       },
       "onWriteBegin"},
      {"read completed while idle",
       [](ConnectionRig& r) { r.context.onReadEndCallback(nullptr, 0); }, "onReadEndCallback"},
      {"read completed above the size started",
       [](ConnectionRig& r) {
         size_t length;
         // Not yet started, read(100) goes straight to the bearer with 100 bytes of room, so
         // completing it with 1000 bytes exceeds the size that was started.
         r.read(100, &length);
         r.context.onReadEndCallback(readBuffer(r, 1000).get(), 1000);
       },
       "onReadEndCallback"},
      {"read range does not match the count",
       [](ConnectionRig& r) {
         r.connect();
         // The buffer's range holds 10 bytes while the count says 20.
         r.context.onReadEndCallback(readBuffer(r, 10).get(), 20);
       },
       "onReadEndCallback"},
      {"unread chunk dropped",
       [](ConnectionRig& r) {
         r.connect();
         r.deliverRead("unread");
         // A new read is begun while "unread" is still waiting, so the completion of "next" would
         // overwrite it.
         r.context.onReadBegin(65536);
         r.deliverRead("next");
       },
       "onReadEndCallback"},
      {"write completed while idle",
       [](ConnectionRig& r) { r.context.onWriteEndCallback(nullptr, 0); }, "onWriteEndCallback"},
      {"write range is not the unwritten rest",
       [](ConnectionRig& r) {
         size_t taken;
         r.write(pattern(4096), &taken);
         // The completion names a 10-byte read-pool buffer, not the 3096-byte unwritten rest.
         r.context.onWriteEndCallback(readBuffer(r, 10).get(), 1000);
       },
       "onWriteEndCallback"},
      {"synchronous read at connect",
       [](ConnectionRig& r) {
         // The fake completes the read inside its own Read call; the connect completion, which
         // starts the first read, reports the breach.
         r.fake->readSynchronously("abc");
         r.connect();
       },
       "onConnectEndCallback"},
      {"synchronous next read",
       [](ConnectionRig& r) {
         r.connect();
         r.deliverRead("chunk");
         // Handing out "chunk" starts the next read, and that read completes synchronously inside
         // read().
         r.fake->readSynchronously("abc");
         size_t length;
         r.read(65536, &length);
       },
       "read"},
      {"rest not taken whole",
       [](ConnectionRig& r) {
         size_t taken;
         r.write(pattern(4096), &taken);
         // The bearer takes only 100 of the 3096 bytes resent; the rest must be taken whole, so
         // write reports the breach.
         r.fake->limitWrites(100);
         r.deliverWrite(1000);
       },
       "write"},
  };
  for (const BreachCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionRig r;
    // Captures stderr around the throw so the printed check line can be matched.
    const std::string err =
        support::captureStderr([&] { EXPECT_THROW(c.breach(r), qov::AssertionFailureException); });
    EXPECT_TRUE(isCheckLine(err, c.operation))
        << err;
  }
}

TEST_F(ConnectionContextTest, DestructionDestroysTheConnectionOnlyWhenOneExists) {
  const int before = support::FakeConnection::destroyedCount();
  { support::RecordingContext unattached; }
  EXPECT_EQ(support::FakeConnection::destroyedCount(), before);
  {
    // With a chunk waiting and a write in flight, destruction still destroys the connection
    // exactly once.
    ConnectionRig r;
    r.connect();
    r.deliverRead("x");
    size_t taken;
    r.write("abc", &taken);
  }
  EXPECT_EQ(support::FakeConnection::destroyedCount(), before + 1);
}

}  // namespace
