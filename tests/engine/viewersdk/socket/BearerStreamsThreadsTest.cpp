// The bearer socket's streams over the PIPE bearer, whose completions come
// from its own thread (or, held, from a thread that releases them), read and
// written on the test thread as the viewer thread would.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SocketRig.h"
#include "bearers/errors/BearerException.h"
#include "plat/Exception.h"
#include "support/rdr/Splits.h"

namespace {

using qovviewersdk::BearerException;
using qovviewersdk::BearerInStream;
using rig::pattern;
using rig::SocketRig;
using support::PipePeer;

// The message of the BearerException `body` throws, or "" when it throws
// none.
template <typename Body>
std::string bearerFailure(Body body) {
  try {
    body();
  } catch (const BearerException& e) {
    return e.what();
  }
  return std::string();
}

// Sends `input` in the pieces of `plan` and reads it back in units of
// growing sizes, each from its own checkpoint; `lend` has the stream read
// the chunks in place.
std::string readBack(const std::string& input, const support::Plan& plan, bool lend) {
  SocketRig r;
  if (lend) r.socket->getInStream().enableLending();
  r.connect();
  size_t sent = 0;
  for (size_t n : plan) {
    r.peer.send(input.substr(sent, n));
    sent += n;
  }
  std::string got;
  for (size_t unit = 1; got.size() < input.size(); ++unit) {
    got += r.readUnit(std::min(unit, input.size() - got.size()));
  }
  return got;
}

TEST(BearerStreams, BytesReadBackIdenticalHoweverTheyArrive) {
  const std::string input = pattern(160);
  for (bool lend : {false, true}) {
    SCOPED_TRACE(lend ? "chunks lent" : "chunks copied");
    auto run = [&](const support::Plan& plan) { return readBack(input, plan, lend); };
    const std::vector<support::Plan> plans = support::everySplit(input.size());
    EXPECT_EQ(input, run(plans.front()));
    support::expectSameForEverySplit(plans, run);
  }
}

TEST(BearerStreams, LentChunkIsReadInPlaceAndAUnitStraddlingChunksIsCarried) {
  SocketRig r(PipePeer::Completions::kHeld);
  BearerInStream& in = r.socket->getInStream();
  in.enableLending();
  r.connect();
  r.peer.send(pattern(10));
  EXPECT_EQ(pattern(10), r.readUnit(10));
  EXPECT_TRUE(in.readsInPlace());
  // Nothing was copied into the stream's buffer: it never grew.
  EXPECT_EQ(16800u, in.bufSize());

  // A unit of 60000 + 65536 bytes from one checkpoint: the first part is
  // carried while the rest is awaited, and the whole unit reads back.
  const std::string unit = pattern(60000 + 65536, 3);
  r.peer.send(unit.substr(0, 60000));
  r.peer.send(unit.substr(60000));
  EXPECT_EQ(unit, r.readUnit(unit.size()));
  EXPECT_EQ(static_cast<int64_t>(10 + unit.size()), in.pos());
}

TEST(BearerStreams, ACopyingStreamReadsAnItemOverTwoChunksFromItsBuffer) {
  // Without lending, an item straddling two chunks goes through the
  // buffer: no chunk is taken in place.
  SocketRig r;
  r.connect();
  BearerInStream& in = r.socket->getInStream();
  const std::string input = pattern(20);
  r.peer.send(input.substr(0, 10));
  EXPECT_EQ(input.substr(0, 8), r.readUnit(8));
  r.peer.send(input.substr(10));
  uint32_t value = 0;
  for (;;) {
    try {
      value = in.readU32();
      break;
    } catch (rdr::BlockException&) {
      ASSERT_EQ(8, in.pos());
      ASSERT_TRUE(r.advance());
    }
  }
  EXPECT_FALSE(in.readsInPlace());
  uint32_t expected = 0;
  for (int i = 8; i < 12; ++i) expected = (expected << 8) | static_cast<uint8_t>(input[i]);
  EXPECT_EQ(expected, value);
  in.setCheckpoint();
  EXPECT_EQ(input.substr(12), r.readUnit(8));
  EXPECT_FALSE(in.readsInPlace());
}

TEST(BearerStreams, TenBytesIntoAFreshStreamGrowItTo65536) {
  SocketRig r;
  r.connect();
  EXPECT_EQ(16800u, r.socket->getInStream().bufSize());
  r.peer.send(pattern(10));
  // The chunk needs 65536 bytes of room: 19, growth by max(48736, 8400),
  // then the one retry delivers it.
  EXPECT_EQ(pattern(10), r.readUnit(10));
  EXPECT_EQ(65536u, r.socket->getInStream().bufSize());
}

TEST(BearerStreams, CheckpointHolding60000BytesWhenAFullChunkArrives) {
  SocketRig r(PipePeer::Completions::kHeld);
  r.connect();
  rdr::InStream& in = r.socket->getInStream();
  r.peer.send(pattern(10));
  r.readUnit(10);
  ASSERT_EQ(65536u, r.socket->getInStream().bufSize());

  // The unit's first 60000 bytes come in; it waits for the rest.
  const std::string unit = pattern(60000 + 65536, 3);
  r.peer.send(unit.substr(0, 60000));
  std::string got(unit.size(), '\0');
  for (;;) {
    try {
      in.readBytesInto(&got[0], unit.size());
      FAIL() << "the unit cannot be complete yet";
    } catch (rdr::BlockException&) {
    }
    ASSERT_EQ(10, in.pos());  // back at the checkpoint
    if (in.avail() >= 60000) break;
    ASSERT_TRUE(r.advance());
  }

  // A full chunk arrives with 5536 bytes of room: the buffer grows by
  // max(60000, 32768) under the kept bytes, and they stay where they were.
  r.peer.send(unit.substr(60000));
  EXPECT_EQ(unit, r.readUnit(unit.size()));
  EXPECT_EQ(125536u, r.socket->getInStream().bufSize());
  EXPECT_EQ(static_cast<int64_t>(10 + unit.size()), in.pos());
}

TEST(BearerStreams, UnitFillingTheWholeBufferGrowsItInsteadOfFailing) {
  SocketRig r;
  r.connect();
  r.peer.send(pattern(10));
  r.readUnit(10);
  ASSERT_EQ(65536u, r.socket->getInStream().bufSize());
  // A full chunk fills the buffer to its last byte, and the unit needs more.
  const std::string unit = pattern(65536 + 100, 5);
  r.peer.send(unit.substr(0, 65536));
  r.peer.send(unit.substr(65536));
  EXPECT_EQ(unit, r.readUnit(unit.size()));
  // By half (98304), then by half again for the next chunk's 65536 bytes.
  EXPECT_EQ(147456u, r.socket->getInStream().bufSize());
}

TEST(BearerStreams, GrowthStopsAtTheCapWithBufferTooSmall) {
  SocketRig r;
  r.connect();
  auto chunk = std::make_shared<const std::string>(pattern(65536));
  const size_t chunks = BearerInStream::kMaxBufSize / chunk->size() + 2;
  for (size_t i = 0; i < chunks; ++i) r.peer.send(chunk);
  rdr::InStream& in = r.socket->getInStream();
  // One unit larger than the cap, read from one checkpoint.
  const std::string failure = bearerFailure([&] {
    for (;;) {
      try {
        in.skip(BearerInStream::kMaxBufSize + 1);
        return;
      } catch (rdr::BlockException&) {
        if (!r.advance()) return;
      }
    }
  });
  EXPECT_EQ("read: BufferTooSmall (19)", failure);
  EXPECT_EQ(BearerInStream::kMaxBufSize, r.socket->getInStream().bufSize());
  // The connection ends; the engine goes on.
  r.destroySocket();
  EXPECT_FALSE(r.peer.isConnected());
}

TEST(BearerStreams, ReadWhileOneIsInFlightGivesNothingYet) {
  SocketRig r(PipePeer::Completions::kHeld);
  r.connect();
  rdr::InStream& in = r.socket->getInStream();
  r.peer.send("abc");  // held: the read stays in flight
  EXPECT_FALSE(in.check(false, 1));
  EXPECT_FALSE(in.check(false, 1));
  EXPECT_EQ(0u, in.avail());
  ASSERT_TRUE(r.advance());
  EXPECT_EQ("abc", r.readUnit(3));
}

// Reads one byte, waiting for ends as long as the stream blocks.
void readByteWaiting(SocketRig& r) {
  for (;;) {
    try {
      r.socket->getInStream().readU8();
      return;
    } catch (rdr::BlockException&) {
      if (!r.advance()) return;
    }
  }
}

TEST(BearerStreams, ClosedConnectionGivesDisconnectedOnEveryLaterRead) {
  struct Case {
    const char* name;
    void (*fault)(PipePeer&);
  };
  const Case cases[] = {
      {"end of stream", [](PipePeer& p) { p.close(); }},
      {"broken connection", [](PipePeer& p) { p.abort(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketRig r;
    r.connect();
    r.peer.send("xy");
    EXPECT_EQ("xy", r.readUnit(2));  // the next read has started
    c.fault(r.peer);
    rdr::InStream& in = r.socket->getInStream();
    EXPECT_EQ("read: Disconnected (6)", bearerFailure([&] { readByteWaiting(r); }));
    // Every later read fails the same way, without waiting.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ("read: Disconnected (6)", bearerFailure([&] { in.readU8(); }));
      EXPECT_EQ("read: Disconnected (6)", bearerFailure([&] { in.check(false, 1); }));
    }
  }
}

TEST(BearerStreams, RefusedReadThrowsTheBearersCode) {
  const std::pair<QovBearerError, const char*> cases[] = {
      {QovBearerErrorFailed, "read: Failed (11)"},
      {QovBearerErrorNetworkUnreachable, "read: NetworkUnreachable (2)"},
      {1000, "read: <bearer-defined> (1000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    SocketRig r;
    r.connect();
    // The read after the next chunk is refused.
    r.peer.refuseNext(PipePeer::Call::kRead, c.first);
    r.peer.send("xy");
    EXPECT_EQ("xy", r.readUnit(2));
    EXPECT_EQ(c.second, bearerFailure([&] { r.socket->getInStream().readU8(); }));
  }
}

TEST(BearerStreams, FlushTakes4096AndSendsTheRestAfterInOrder) {
  SocketRig r;
  r.connect();
  qovviewersdk::BearerOutStream& out = r.socket->getOutStream();
  const std::string first = pattern(5000, 1), second = pattern(100, 2);
  r.write(first);
  EXPECT_FALSE(out.writeBuffered());
  EXPECT_EQ(904u, out.unsent());  // 4096 taken, then a write in flight
  r.write(second);
  EXPECT_FALSE(out.writeBuffered());
  EXPECT_EQ(1004u, out.unsent());
  r.flushAll();
  ASSERT_TRUE(r.peer.waitReceived(5100));
  EXPECT_EQ(first + second, r.peer.received());
  EXPECT_EQ(5100, out.length());
}

TEST(BearerStreams, PartialWritesArriveWholeAndInOrder) {
  for (size_t limit : {size_t(4096), size_t(1000), size_t(1)}) {
    SCOPED_TRACE(limit);
    SocketRig r;
    r.peer.limitWrites(limit);
    r.connect();
    const std::string bytes = pattern(limit == 1 ? 1500 : 10000, 4);
    for (size_t sent = 0; sent < bytes.size(); sent += 700) {
      r.write(bytes.substr(sent, 700));
      r.socket->getOutStream().writeBuffered();
    }
    r.flushAll();
    // The rest of the last partial write goes out as its ends come in.
    while (r.peer.receivedCount() < bytes.size()) ASSERT_TRUE(r.advance());
    EXPECT_EQ(bytes, r.peer.received());
  }
}

TEST(BearerStreams, WriteFailuresThrowWithTheBearersCode) {
  struct Case {
    const char* name;
    void (*fault)(PipePeer&);
    const char* message;
  };
  const Case cases[] = {
      {"write refused",
       [](PipePeer& p) { p.refuseNext(PipePeer::Call::kWrite, QovBearerErrorFailed); },
       "write: Failed (11)"},
      {"permission",
       [](PipePeer& p) { p.refuseNext(PipePeer::Call::kWrite, QovBearerErrorPermissionDenied); },
       "write: PermissionDenied (9)"},
      {"broken connection", [](PipePeer& p) { p.abort(); }, "write: Disconnected (6)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketRig r;
    r.connect();
    r.write("hello");
    r.flushAll();  // one write started and completed
    while (r.peer.receivedCount() < 5) ASSERT_TRUE(r.advance());
    c.fault(r.peer);
    // A broken connection first ends the write in flight with 0. The fault
    // reaches the stream after a completion or two; a slow machine may take
    // more steps, so keep writing until it surfaces (a bounded number).
    EXPECT_EQ(c.message, bearerFailure([&] {
                for (int i = 0; i < 200; ++i) {
                  r.write("world");
                  r.socket->getOutStream().writeBuffered();
                  r.advance();
                }
              }));
  }
}

TEST(BearerStreams, DestroyingTheSocketWhileEndsArriveIsClean) {
  auto chunk = std::make_shared<const std::string>(pattern(4000));
  for (int round = 0; round < 50; ++round) {
    SocketRig r;
    r.connect();
    for (int i = 0; i < 20; ++i) r.peer.send(chunk);
    r.write(pattern(20000));
    r.socket->getOutStream().writeBuffered();
    r.readUnit(static_cast<size_t>(round % 7) * 1000 + 1);
    // Ends keep coming from the bearer's thread while the socket goes.
    r.destroySocket();
    EXPECT_FALSE(r.peer.isConnected());
    r.callbacks.deliver();  // whatever came before is dropped
  }
}

}  // namespace
