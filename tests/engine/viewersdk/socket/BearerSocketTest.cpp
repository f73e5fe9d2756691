// The bearer socket as the bearer sees it, through the engine's supporting
// table, and as the viewer sees it, through its callbacks: fields, status,
// configuration, native context, the one-shot timer, the ends, connecting
// and destruction.
#include "viewersdk/socket/BearerSocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SocketRig.h"
#include "bearers/cache/BearerCache.h"
#include "bearers/errors/BearerException.h"
#include "bearers/loader/SupportingApi.h"
#include "common/BufferAllocator.h"
#include "common/ScopedLock.h"

namespace {

using qovviewersdk::BearerSocket;
using qovviewersdk::CommandString;
using rig::SocketRig;
using support::PipePeer;

// Records every call as a line of text.
class RecordingCallbacks : public BearerSocket::Callbacks {
 public:
  // Records the socket's status as a decimal number, for example "status 4096".
  void connectionStatusChanged(BearerSocket& socket) override {
    calls.push_back("status " + std::to_string(socket.status()));
  }
  char* getBearerConfiguration(const char* bearerType) override {
    calls.push_back(std::string("configuration ") + bearerType);
    // Hands back whatever pointer the test stored; this is null until the test sets one.
    return configuration;
  }
  void onConnectEnd(QovBearerError result) override {
    calls.push_back("connectEnd " + std::to_string(result));
  }
  void onReadEnd(qov::IBuffer* buffer, size_t count) override {
    calls.push_back("readEnd " + describe(buffer) + " " + std::to_string(count));
  }
  void onWriteEnd(qov::IBuffer* buffer, size_t count) override {
    calls.push_back("writeEnd " + describe(buffer) + " " + std::to_string(count));
  }
  QovBearerError getNativeContext(void** out) override {
    calls.push_back("nativeContext");
    *out = nativeContext;
    // out is always written, so a null context shows up as a null out plus Failed.
    return nativeContext ? QovBearerErrorNone : QovBearerErrorFailed;
  }

  // Lets the expected call lists name buffers without printing pointer values.
  std::string describe(qov::IBuffer* buffer) {
    return buffer == expectedBuffer ? "buffer" : buffer ? "other" : "null";
  }

  std::vector<std::string> calls;
  char* configuration = nullptr;
  void* nativeContext = nullptr;
  qov::IBuffer* expectedBuffer = nullptr;
};

void* asContext(BearerSocket& socket) {
  // The supporting table takes the context as a void* to the ConnectionContext base. Converting
  // through that base gives the base subobject's address, which can differ from &socket when the
  // class has several bases.
  return static_cast<bearerloader::ConnectionContext*>(&socket);
}

std::string takeBlock(char* block, size_t length) {
  std::string s(block, length);
  // Blocks returned by GetCommandStringField belong to BearerCache, so the bytes are copied before
  // the block goes back to it.
  qovviewersdk::BearerCache::instance().free(block);
  return s;
}

TEST(BearerSocketSupport, FieldsComeFromTheCommandStringInCacheBlocks) {
  const QovBearerSupportingAPI& api = bearerloader::supportingApi();
  CommandString cs;
  ASSERT_TRUE(cs.parse("qovcmd:v=1;t=PIPE;a=aG9zdA;password=cGFzcw;e=;s=ab*"));
  RecordingCallbacks callbacks;
  BearerSocket socket(callbacks, cs);
  void* context = asContext(socket);
  struct Case {
    const char* name;
    int32_t decode;
    const char* expected;  // null: no block
  };
  // With decode 0 the raw text comes back; with decode 1 the decoded text comes back. A missing
  // field gives no block either way, and "s" gives none when a decode is asked for.
  const Case cases[] = {
      {"a", 0, "aG9zdA"}, {"a", 1, "host"},  {"password", 1, "pass"}, {"t", 0, "PIPE"},
      {"e", 0, ""},       {"x", 0, nullptr}, {"x", 1, nullptr},       {"s", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.decode));
    // The sentinel 999 shows that length is left untouched whenever no block is returned.
    size_t length = 999;
    char* block = api.GetCommandStringField(context, c.name, c.decode, &length);
    if (!c.expected) {
      EXPECT_EQ(nullptr, block);
      EXPECT_EQ(999u, length);
      continue;
    }
    ASSERT_NE(nullptr, block);
    if (c.decode == 0) {
      // Only raw blocks are checked for a NUL just past the length.
      EXPECT_EQ('\0', block[length]);
    }
    EXPECT_EQ(c.expected, takeBlock(block, length));
  }
  // Field lookups are answered by the socket alone and never reach the viewer's callbacks.
  EXPECT_TRUE(callbacks.calls.empty());
}

TEST(BearerSocketSupport, StatusConfigurationAndNativeContextGoToTheViewer) {
  const QovBearerSupportingAPI& api = bearerloader::supportingApi();
  CommandString cs;
  ASSERT_TRUE(cs.parse("qovcmd:v=1;t=PIPE"));
  RecordingCallbacks callbacks;
  BearerSocket socket(callbacks, cs);
  void* context = asContext(socket);
  EXPECT_EQ(0, socket.status());

  // SetStatus both stores the value and reports it to the viewer; the report is the first recorded
  // call.
  api.SetStatus(context, QovBearerConnectionStatusNegotiatingWithDataRelay);
  EXPECT_EQ(QovBearerConnectionStatusNegotiatingWithDataRelay, socket.status());

  EXPECT_EQ(nullptr, api.Reserved6);

  // The bearer type passed to the viewer comes from the command string's t field, and the viewer's
  // pointer is returned unchanged.
  EXPECT_EQ(nullptr, api.GetBearerConfiguration(context));
  char text[] = "cfg";
  callbacks.configuration = text;
  EXPECT_EQ(text, api.GetBearerConfiguration(context));

  EXPECT_EQ(QovBearerErrorInvalidParameter, api.GetNativeContext(context, nullptr));
  // out starts non-null so the failure case proves it is overwritten with nullptr.
  void* out = &out;
  EXPECT_EQ(QovBearerErrorFailed, api.GetNativeContext(context, &out));
  EXPECT_EQ(nullptr, out);
  int platform = 0;
  callbacks.nativeContext = &platform;
  EXPECT_EQ(QovBearerErrorNone, api.GetNativeContext(context, &out));
  EXPECT_EQ(&platform, out);

  // The null out is answered without asking the viewer.
  EXPECT_EQ((std::vector<std::string>{"status 4096", "configuration PIPE", "configuration PIPE",
                                      "nativeContext", "nativeContext"}),
            callbacks.calls);
}

TEST(BearerSocketSupport, EndsPassToTheViewerUnchanged) {
  const QovBearerSupportingAPI& api = bearerloader::supportingApi();
  CommandString cs;
  ASSERT_TRUE(cs.parse("qovcmd:v=1;t=PIPE"));
  RecordingCallbacks callbacks;
  BearerSocket socket(callbacks, cs);
  void* context = asContext(socket);
  // The buffer comes from the socket's own read pool; the lock is held only for the allocation,
  // and the RefPtr keeps the buffer afterwards.
  qov::RefPtr<qov::IBufferAllocator> pool(socket.getReadBufferAllocator());
  qov::RefPtr<qov::IBuffer> buffer;
  {
    qov::ScopedLock lock(*pool);
    buffer = qov::RefPtr<qov::IBuffer>(pool->allocateBuffer());
  }
  callbacks.expectedBuffer = buffer.get();

  api.ConnectEnd(context, QovBearerErrorConnectionRefused);
  // A code outside the named set passes through as is; 0x10001 is recorded as 65537.
  api.ConnectEnd(context, 0x10001);
  api.ReadEnd(context, buffer.get(), 17);
  // A null buffer and zero counts are forwarded too, and are not filtered out.
  api.ReadEnd(context, nullptr, 0);
  api.WriteEnd(context, buffer.get(), 4096);
  api.WriteEnd(context, buffer.get(), 0);
  EXPECT_EQ(
      (std::vector<std::string>{"connectEnd 5", "connectEnd 65537", "readEnd buffer 17",
                                "readEnd null 0", "writeEnd buffer 4096", "writeEnd buffer 0"}),
      callbacks.calls);
  EXPECT_EQ(0, socket.status());  // an end changes nothing until it is run
}

TEST(BearerSocketTimer, OneShotOnTheViewerThread) {
  // Each step either sets the timer through the table or moves the rig's clock and runs one pass
  // of the runner. After each step the expiry count and the started flag are checked. For example,
  // setting 250 and then 100 after 50 ms fires at 150 ms in total, not 250.
  enum Kind { kSet, kAdvance };
  struct Step {
    Kind kind;
    int32_t ms;
    int expiries;  // TimerExpired calls so far
    bool started;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"fires once",
       {{kSet, 250, 0, true},
        {kAdvance, 249, 0, true},
        {kAdvance, 1, 1, false},
        {kAdvance, 1000, 1, false}}},
      {"250 then 100 restarts at 100",
       {{kSet, 250, 0, true},
        {kAdvance, 50, 0, true},
        {kSet, 100, 0, true},
        {kAdvance, 99, 0, true},
        {kAdvance, 1, 1, false},
        {kAdvance, 500, 1, false}}},
      {"0 stops", {{kSet, 250, 0, true}, {kSet, 0, 0, false}, {kAdvance, 1000, 0, false}}},
      {"-5 stops", {{kSet, 250, 0, true}, {kSet, -5, 0, false}, {kAdvance, 1000, 0, false}}},
      {"0 and -5 never start",
       {{kSet, 0, 0, false}, {kSet, -5, 0, false}, {kAdvance, 1000, 0, false}}},
      {"started again after firing",
       {{kSet, 10, 0, true},
        {kAdvance, 10, 1, false},
        {kSet, 10, 1, true},
        {kAdvance, 10, 2, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Held completions keep the peer from ending anything by itself, so the timer is the only
    // thing that can run.
    SocketRig r(PipePeer::Completions::kHeld);
    const QovBearerSupportingAPI& api = bearerloader::supportingApi();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& step = c.steps[i];
      if (step.kind == kSet) {
        api.SetTimer(asContext(*r.socket), step.ms);
      } else {
        r.clock.advanceMs(step.ms);
        r.runner.runOnce();
      }
      EXPECT_EQ(step.expiries, r.peer.timerExpiries());
      EXPECT_EQ(step.started, r.socket->isTimerStarted());
    }
  }
}

TEST(BearerSocketTimer, SetOffTheViewerThreadThrows) {
  CommandString cs;
  ASSERT_TRUE(cs.parse("qovcmd:v=1;t=PIPE"));
  RecordingCallbacks callbacks;
  BearerSocket socket(callbacks, cs);
  EXPECT_THROW(socket.setTimer(10), plat::Exception);  // this thread has no timer manager
  EXPECT_FALSE(socket.isTimerStarted());
  // Stopping needs no timer manager: this call must not throw on the same thread.
  socket.setTimer(0);
}

TEST(BearerSocketConnect, ThroughThePipe) {
  struct Case {
    const char* name;
    // An empty string uses the rig's default command string. "a=nobody" names a peer that does not
    // exist, and the connect is refused with ConnectionRefused.
    const char* fields;
    void (*script)(PipePeer&);
    QovBearerError establish;
    const char* failure;  // "" when the connect succeeds
    // These are the status callbacks in order: a successful connect reports two, while a refused
    // or timed-out one stops after the first.
    std::vector<int32_t> statuses;
  };
  const Case cases[] = {
      {"connected", "", [](PipePeer&) {}, QovBearerErrorNone, "", {3, 4}},
      {"refused by the peer",
       "",
       [](PipePeer& p) { p.setConnectResult(QovBearerErrorConnectionRefused); },
       QovBearerErrorNone,
       "onConnectEndCallback: ConnectionRefused (5)",
       {3}},
      {"timed out",
       "",
       [](PipePeer& p) { p.setConnectResult(QovBearerErrorConnectionTimedOut); },
       QovBearerErrorNone,
       "onConnectEndCallback: ConnectionTimedOut (4)",
       {3}},
      {"no such peer",
       "qovcmd:v=1;t=PIPE;a=nobody",
       [](PipePeer&) {},
       QovBearerErrorNone,
       "onConnectEndCallback: ConnectionRefused (5)",
       {3}},
      {"establish refused",
       "",
       [](PipePeer& p) {
         // A refused establish returns its code directly, with no BearerException and no status
         // reported.
         p.refuseNext(PipePeer::Call::kEstablish, QovBearerErrorPermissionDenied);
       },
       QovBearerErrorPermissionDenied,
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketRig r(PipePeer::Completions::kHeld, c.fields);
    c.script(r.peer);
    ASSERT_EQ(c.establish, r.socket->establish());
    std::string failure;
    // Ends are driven only after a successful establish. Each pass advances one end until the
    // socket is connected or an end throws, and ASSERT_TRUE stops the test if the ends run out
    // first.
    if (c.establish == QovBearerErrorNone) {
      try {
        while (r.socket->status() != QovBearerConnectionStatusConnected) ASSERT_TRUE(r.advance());
      } catch (const qovviewersdk::BearerException& e) {
        failure = e.what();
      }
    }
    EXPECT_EQ(c.failure, failure);
    EXPECT_EQ(c.statuses, r.callbacks.statuses);
  }
}

TEST(BearerSocketDestruction, StopsTheTimerAndDestroysTheConnectionFirst) {
  SocketRig r(PipePeer::Completions::kHeld);
  r.connect();
  ASSERT_TRUE(r.peer.isConnected());
  r.socket->setTimer(100);
  r.write(rig::pattern(20000));
  // 20000 bytes is more than one write takes, so part of it stays unsent.
  r.socket->getOutStream().writeBuffered();  // a write in flight, unsent bytes left
  r.peer.send("abc");                        // a read that can complete
  r.destroySocket();
  EXPECT_FALSE(r.peer.isConnected());
  EXPECT_EQ(0u, r.peer.release());  // nothing completes after destruction
  // The timer set before destruction no longer appears in the runner's timer manager.
  EXPECT_EQ(-1, r.runner.timers().processTimers());
  r.clock.advanceMs(1000);
  r.runner.runOnce();
  EXPECT_EQ(0, r.peer.timerExpiries());
  // Neither the write in flight nor its unsent remainder reaches the peer.
  EXPECT_EQ(0u, r.peer.receivedCount());
}

}  // namespace
