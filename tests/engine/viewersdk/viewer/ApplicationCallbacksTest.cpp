// The viewer's side of the application callbacks, invoked here on the test
// thread (no viewer thread): arguments and bookkeeping around every call,
// the lock stride, progress and status lines, the identity, credentials and
// passphrase questions, skin fetching, update rectangles, cursor delivery
// and frame-render accounting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ViewerRig.h"
#include "plat/TimerManager.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/CursorWithAlpha.h"
#include "support/plat/ManualClock.h"
#include "support/viewersdk/ArrayFrameBuffer.h"
#include "support/viewersdk/TestApplication.h"
#include "viewersdk/PixelFormatTranslator.h"
#include "viewersdk/socket/BearerSocket.h"
#include "viewersdk/viewer/ControlMessages.h"

namespace {

using rig::FakeConnection;
using rig::TestViewer;
using support::TestApplication;
namespace msg = qovviewersdk::ControlMessages;

// A viewer with the test application's callbacks (those in `slots`), its
// context, every log line admitted, and a fake connection when asked.
class CallbackFixture : public ::testing::Test {
 protected:
  // Can be called again within one test. Each call builds a new application, callback record and
  // viewer. The final clear() drops the calls and log lines produced during setup, so checks see
  // only the test's own.
  void make(uint32_t slots = TestApplication::kAllSlots, bool withConnection = true,
            ArrayFrameBuffer* frameBuffer = nullptr,
            const rfb::PixelFormat& format = rfb::PixelFormat::littleEndianBGRA32()) {
    app.reset(new TestApplication(frameBuffer));
    record = app->callbacks(slots);
    // The viewer receives the record together with its size, covering only the callbacks selected
    // by `slots`.
    viewer.reset(new TestViewer(&record, sizeof record, nullptr, format));
    viewer->setContext(app->context());
    ASSERT_EQ(viewer->setParameterText("Log", "*:100"), 0);
    if (withConnection) viewer->setConnection(&connection);
    app->clear();
  }

  FakeConnection connection;
  std::unique_ptr<TestApplication> app;
  QovViewerCallbacks record;
  std::unique_ptr<TestViewer> viewer;
};

// Records what a security type's prompt receives.
class PromptRecorder : public rfb::UserPasswdReady {
 public:
  // A null user or password is recorded as "null", and the two parts are joined with a slash.
  void userPasswdReady(const char* user, const char* passwd) override {
    answers.push_back(std::string(user ? user : "null") + "/" + (passwd ? passwd : "null"));
  }
  std::vector<std::string> answers;
};

// Calls each callback once. The action installed for that slot samples the viewer's callback depth
// from inside the call.
TEST_F(CallbackFixture, EveryCallbackGetsTheViewerAndContextFirst) {
  ArrayFrameBuffer frameBuffer(16, 16);
  make(TestApplication::kAllSlots, true, &frameBuffer);
  rfb::CursorWithAlpha cursor(rfb::PixelFormat::littleEndianBGRA32(), plat::Rect(0, 0, 2, 2));
  // Without an alpha mask the cursor case would not reach the application;
  // CursorsAreDeliveredOnlyWithAnAlphaMask shows this.
  ASSERT_EQ(viewer->setFrameBufferAlphaMask(255, 24), 0);
  PromptRecorder prompt;
  struct Case {
    int slot;
    std::function<void()> invoke;
    std::string line;
  };
  const Case cases[] = {
      {TestApplication::kError, [&] { viewer->invokeErrorCallback(); }, "error error=0"},
      {TestApplication::kServerInit,
       [&] { viewer->invokeServerInitCallback(640, 480, "desk", rfb::PixelFormat::rgb565()); },
       "serverInit 640x480 name=\"desk\" bpp=16 depth=16 be=0 tc=1 max=31,63,31 shift=11,5,0"},
      {TestApplication::kDesktopResize, [&] { viewer->invokeDesktopResizeCallback(800, 600); },
       "desktopResize 800x600"},
      {TestApplication::kSessionProgress, [&] { viewer->invokeSessionProgressCallback(0x300); },
       "sessionProgress 0x300"},
      {TestApplication::kSkinFaceChanged,
       [&] { viewer->invokeSkinFaceChangedCallback(nullptr, -1, 0); }, "skinFaceChanged null -1 0"},
      {TestApplication::kServerCutText, [&] { viewer->invokeServerCutTextCallback("clip", 4); },
       "serverCutText 4 clip"},
      {TestApplication::kFrameBufferUpdateStart,
       [&] { viewer->invokeFrameBufferUpdateStartCallback(); }, "updateStart"},
      {TestApplication::kFrameBufferUpdateEnd,
       [&] { viewer->invokeFrameBufferUpdateEndCallback(); }, "updateEnd 0 null"},
      {TestApplication::kCredentials,
       [&] { EXPECT_TRUE(viewer->invokeCredentialsCallback(true, false, &prompt)); },
       "credentials user=1 password=0"},
      {TestApplication::kValidatePassword,
       [&] { EXPECT_TRUE(viewer->invokeAsynchronousValidatePasswordCallback("pass phrase")); },
       "validatePassword \"pass phrase\""},
      {TestApplication::kLockRectangle,
       [&] {
         // Preset to -1 so the check can tell whether lockPixels wrote it.
         int stride = -1;
         EXPECT_NE(viewer->lockPixels(plat::Rect(1, 2, 3, 4), &stride, 2), nullptr);
       },
       "lock 1,2-3,4 reason=2 stride=0"},
      {TestApplication::kUnlockRectangle,
       [&] { viewer->unlockRectangle(plat::Rect(1, 2, 3, 4), frameBuffer.at(1, 2), 2); },
       "unlock 1,2-3,4 reason=2"},
      {TestApplication::kThreadStarted, [&] { viewer->invokeThreadStartedCallback(); },
       "threadStarted"},
      {TestApplication::kVerifyServerIdentity,
       [&] { viewer->invokeAsynchronousVerifyServerIdentityCallback(); }, "verifyServerIdentity"},
      {TestApplication::kPerformanceResult, [&] { viewer->performanceResult("#Time"); },
       "performance #Time"},
      {TestApplication::kCursorUpdate, [&] { viewer->invokeCursorUpdateCallback(cursor); },
       "cursor 2x2 hot=0,0 stride=8"},
      {TestApplication::kLog, [&] { viewer->logSource().error("%s", "a line"); },
       "log QovViewerSDK 0 a line"},
  };
  // Each case must produce exactly one call, carrying this viewer and the application's context.
  // Its name and arguments must match the expected text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    app->clear();
    int depthInside = -1;
    app->setAction(c.slot, [&](QovViewer) { depthInside = viewer->callbackDepth(); });
    c.invoke();
    app->setAction(c.slot, nullptr);
    const std::vector<TestApplication::Call> calls = app->callsOf(c.slot);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].viewer, viewer.get());
    EXPECT_EQ(calls[0].context, app->context());
    // Joins name and arguments with a space, but only when arguments are present, so argument-free
    // calls such as "updateStart" match.
    EXPECT_EQ(calls[0].name + (calls[0].args.empty() ? "" : " " + calls[0].args), c.line);
    if (c.slot == TestApplication::kLog) {
      // Logged off the viewer thread (here, the test's): the line reaches
      // the application without touching the viewer thread's count.
      EXPECT_EQ(depthInside, 0);
    } else {
      EXPECT_GE(depthInside, 1) << "counted while it runs";
    }
    // After the call returns the depth is back to zero, so calls do not leave nested counts
    // behind.
    EXPECT_EQ(viewer->callbackDepth(), 0);
  }
}

// With no callbacks installed, each question returns false, and no prompt is left waiting.
// lockPixels returns null with a zero stride. The void calls do nothing.
TEST_F(CallbackFixture, MissingCallbacksAreSkippedWithTheirDefaults) {
  make(0);
  PromptRecorder prompt;
  int stride = -1;
  EXPECT_FALSE(viewer->invokeCredentialsCallback(true, true, &prompt));
  EXPECT_EQ(viewer->pendingPrompt(), nullptr);
  EXPECT_FALSE(viewer->invokeAsynchronousValidatePasswordCallback("x"));
  EXPECT_EQ(viewer->lockPixels(plat::Rect(0, 0, 1, 1), &stride, 2), nullptr);
  EXPECT_EQ(stride, 0);
  viewer->invokeErrorCallback();
  viewer->invokeFrameBufferUpdateEndCallback();
  EXPECT_TRUE(app->calls().empty());
}

// The slots made to throw cover a plain notification, the lock, and the identity question. In
// every case the exception passes through to the caller with the depth back at zero.
TEST_F(CallbackFixture, DepthIsRestoredWhenACallbackThrows) {
  make();
  const int slots[] = {TestApplication::kFrameBufferUpdateStart, TestApplication::kLockRectangle,
                       TestApplication::kVerifyServerIdentity};
  for (int slot : slots) app->throwIn(slot);
  int stride = 0;
  EXPECT_THROW(viewer->invokeFrameBufferUpdateStartCallback(), TestApplication::Thrown);
  EXPECT_EQ(viewer->callbackDepth(), 0);
  EXPECT_THROW(viewer->lockPixels(plat::Rect(0, 0, 1, 1), &stride, 2), TestApplication::Thrown);
  EXPECT_EQ(viewer->callbackDepth(), 0);
  EXPECT_THROW(viewer->invokeAsynchronousVerifyServerIdentityCallback(), TestApplication::Thrown);
  EXPECT_EQ(viewer->callbackDepth(), 0);
}

// The expected stride of 25 is the same at 32, 16 and 8 bits per pixel. So it is measured in
// pixels, not bytes. It equals the width of 20 plus the 5 given as the buffer's fourth argument.
TEST_F(CallbackFixture, LockStrideIsInPixelsOfTheFrameBuffer) {
  struct Case {
    const char* what;
    rfb::PixelFormat format;
  };
  const Case cases[] = {
      {"32 bpp", rfb::PixelFormat::littleEndianBGRA32()},
      {"16 bpp", rfb::PixelFormat::rgb565()},
      {"8 bpp", rfb::PixelFormat::rgb222()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArrayFrameBuffer frameBuffer(20, 10, c.format, 5);
    make(TestApplication::kAllSlots, false, &frameBuffer, c.format);
    int stride = -1;
    // The pointer must address the rectangle's top-left pixel (2, 3) within the application's
    // buffer.
    uint8_t* pixels = viewer->lockPixels(plat::Rect(2, 3, 6, 7), &stride, 1);
    EXPECT_EQ(pixels, frameBuffer.at(2, 3));
    EXPECT_EQ(stride, 25);
    viewer->unlockRectangle(plat::Rect(2, 3, 6, 7), pixels, 1);
  }
}

// The translator draws into the application's frame buffer through the
// viewer's lock and unlock callbacks.
class ViewerHost : public qovviewersdk::TranslatorHost {
 public:
  explicit ViewerHost(TestViewer& viewer) : viewer_(viewer) {}
  // Both formats come from the viewer's frame buffer format, and no colour map is offered.
  const rfb::PixelFormat& connectionPixelFormat() const override {
    return viewer_.frameBufferFormat();
  }
  rfb::ColourMap* connectionColourMap() const override { return nullptr; }
  const rfb::PixelFormat& frameBufferFormat() const override { return viewer_.frameBufferFormat(); }
  uint8_t* lockRectangle(const plat::Rect& r, int32_t* strideBytes,
                         QovViewerLockRectangleReason reason) override {
    return viewer_.lockRectangle(r, strideBytes, reason);
  }
  void unlockRectangle(const plat::Rect& r, uint8_t* pixels,
                       QovViewerLockRectangleReason reason) override {
    viewer_.unlockRectangle(r, pixels, reason);
  }

 private:
  TestViewer& viewer_;
};

// When the application refuses a lock, the translator must not write pixels and must not call
// unlock. When it grants the lock, one unlock follows the lock.
TEST_F(CallbackFixture, ARefusedLockDrawsNothingAndIsNotUnlocked) {
  struct Case {
    bool refuse;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {true, {"lock 1,1-3,3 reason=2 stride=0"}},
      {false, {"lock 1,1-3,3 reason=2 stride=0", "unlock 1,1-3,3 reason=2"}},
  };
  for (const Case& c : cases) {
    ArrayFrameBuffer frameBuffer(8, 8);
    frameBuffer.refuseLocks = c.refuse;
    // The log slot is left out so that app->lines() holds only lock and unlock calls.
    make(TestApplication::kAllSlots & ~TestApplication::slotBit(TestApplication::kLog), false,
         &frameBuffer);
    frameBuffer.snapshot();
    ViewerHost host(*viewer);
    qovviewersdk::PixelFormatTranslator translator(&host, viewer->frameBufferFormat());
    const uint32_t pixel = 0x00112233;
    translator.fillRectLocked(plat::Rect(1, 1, 3, 3), &pixel, 2);
    EXPECT_EQ(app->lines(), c.calls);
    // untouchedOutside with an empty rectangle is true only if no pixel changed since the
    // snapshot, which is the expected result exactly when the lock was refused.
    EXPECT_EQ(frameBuffer.untouchedOutside(plat::Rect(0, 0, 0, 0)), c.refuse);
  }
}

// Each progress value logs one line, is reported once, and is stored as the session-progress
// property. Values without a phrase, such as 0x510 and 0, are logged in decimal and hex.
TEST_F(CallbackFixture, SessionProgressIsStoredLoggedAndReported) {
  struct Case {
    int32_t progress;
    const char* line;
  };
  const Case cases[] = {
      {0x100, "about to listen for connection"},
      {0x200, "about to perform name lookup"},
      {0x300, "about to make the network connection"},
      {0x400, "about to negotiate with proxy"},
      {0x500, "about to negotiate with Data Relay"},
      {0x600, "waiting for Qov server"},
      {0x700, "about to negotiate with Qov server"},
      {0x800, "about to fetch skin"},
      {0x900, "about to perform MirrorLink handshake"},
      {0xF000, "Qov session with text 28 is fully established!"},
      {0x510, "session progress: 1296 (0x510)"},
      {0, "session progress: 0 (0x0)"},
  };
  make();
  for (const Case& c : cases) {
    app->clear();
    viewer->invokeSessionProgressCallback(c.progress);
    EXPECT_EQ(app->logTexts(), std::vector<std::string>{c.line});
    EXPECT_EQ(app->count(TestApplication::kSessionProgress), 1u);
    EXPECT_EQ(viewer->getProperty(QovViewerPropertySessionProgress), c.progress);
  }
}

// Each bearer status is logged with its name, and most are mapped to a progress code. Status 4
// maps to 0x700, and the 0x1000 range maps to 0x5xx and 0x600 codes. 0x2000 reports no progress.
TEST_F(CallbackFixture, BearerStatusBecomesProgress) {
  struct Case {
    QovBearerConnectionStatus status;
    const char* progress;  // null: none reported
    const char* line;
  };
  const Case cases[] = {
      {1, "sessionProgress 0x100", "Connection status change - now 1 (Listening)"},
      {2, "sessionProgress 0x200", "Connection status change - now 2 (PerformingNameLookup)"},
      {3, "sessionProgress 0x300", "Connection status change - now 3 (Connecting)"},
      {4, "sessionProgress 0x700", "Connection status change - now 4 (Connected)"},
      {0x1000, "sessionProgress 0x500",
       "Connection status change - now 4096 (NegotiatingWithDataRelay)"},
      {0x1001, "sessionProgress 0x600",
       "Connection status change - now 4097 (WaitingForDataRelayPeer)"},
      {0x1002, "sessionProgress 0x520", "Connection status change - now 4098 (NegotiatingWithAdb)"},
      {0x1003, "sessionProgress 0x510",
       "Connection status change - now 4099 (NegotiatingWithKorvex)"},
      {0x2000, nullptr, "Connection status change - now 8192 (bearer-defined)"},
  };
  make();
  support::ManualClock clock;
  plat::TimerManager timers(nullptr, &clock);
  qovviewersdk::CommandString commandString;
  ASSERT_TRUE(commandString.parse("qovcmd:v=1;t=TEST"));
  qovviewersdk::BearerSocket socket(*viewer, commandString);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The establishment timer is restarted before each status. Only status 4 leaves it stopped.
    viewer->startEstablishmentTimer(5000);
    app->clear();
    socket.setStatus(c.status);
    const std::vector<std::string> progress = app->lines(TestApplication::kSessionProgress);
    EXPECT_EQ(progress,
              c.progress ? std::vector<std::string>{c.progress} : std::vector<std::string>{});
    const std::vector<std::string> logged = app->logTexts();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), c.line);
    EXPECT_EQ(viewer->establishmentTimerStarted(), c.status != 4);
  }
}

// The question reaches the application only when a verifier is installed and a signature is
// computed. Otherwise the viewer logs why and rejects the server at once, leaving the identity
// state at -1. A question that was asked leaves it at 2 until the answer arrives.
TEST_F(CallbackFixture, ServerIdentityIsAskedOnlyWithAVerifierAndASignature) {
  struct Case {
    const char* what;
    bool verifier;
    const char* signature;
    std::vector<std::string> logged;
    size_t asked;
    std::vector<std::string> connection;  // the verdict reaching the connection
    int32_t stateAfter;
  };
  const Case cases[] = {
      {"no verifier: refused",
       false,
       "a9-99",
       {"no server identity verifier installed: refusing the server"},
       0,
       {"serverRejected 1"},
       -1},
      {"no signature: refused",
       true,
       nullptr,
       {"Server signature could not be computed"},
       0,
       {"serverRejected 1"},
       -1},
      {"asked", true, "a9-99", {"Server signature is a9-99"}, 1, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t slots = TestApplication::kAllSlots;
    // Clearing the slot's bit leaves the verifier out of the callback record.
    if (!c.verifier) slots &= ~TestApplication::slotBit(TestApplication::kVerifyServerIdentity);
    make(slots);
    connection.clear();
    connection.signature = c.signature;
    int depthInside = 0;
    app->setAction(TestApplication::kVerifyServerIdentity,
                   [&](QovViewer) { depthInside = viewer->callbackDepth(); });
    viewer->invokeAsynchronousVerifyServerIdentityCallback();
    EXPECT_EQ(app->logTexts(), c.logged);
    EXPECT_EQ(app->count(TestApplication::kVerifyServerIdentity), c.asked);
    EXPECT_EQ(connection.calls(), c.connection);
    EXPECT_EQ(viewer->identityState(), c.stateAfter);
    EXPECT_EQ(viewer->callbackDepth(), 0);
    if (c.asked) {
      // Inside the verifier the depth is 2, and after it returns the depth is 0.
      EXPECT_EQ(depthInside, 2) << "the procedure and the callback both count";
      // An answer of 1 reaches the connection as serverRejected 0 and returns the identity state
      // to -1.
      msg::AsynchronousVerifyServerIdentityResult answer(viewer.get(), 1);
      EXPECT_TRUE(answer.execute()) << "asks for the protocol reader";
      EXPECT_EQ(connection.calls(), std::vector<std::string>{"serverRejected 0"});
      EXPECT_EQ(viewer->identityState(), -1);
    }
  }
}

// The prompt is held as pending until the first answer, which passes the user and password on and
// clears it. A second execute() then finds no prompt and records nothing.
TEST_F(CallbackFixture, CredentialsReachTheWaitingPromptOnce) {
  make();
  PromptRecorder prompt;
  ASSERT_TRUE(viewer->invokeCredentialsCallback(true, true, &prompt));
  EXPECT_EQ(viewer->pendingPrompt(), &prompt);
  msg::AsynchronousCredentialsResult answer(viewer.get(), "user", "secret", 0);
  answer.execute();
  answer.execute();
  EXPECT_EQ(prompt.answers, std::vector<std::string>{"user/secret"});
  EXPECT_EQ(viewer->pendingPrompt(), nullptr);

  ASSERT_TRUE(viewer->invokeCredentialsCallback(false, true, &prompt));
  // A last argument of 1 cancels: execute() throws AuthCancelledException, and the prompt receives
  // nothing.
  msg::AsynchronousCredentialsResult cancel(viewer.get(), "user", "secret", 1);
  EXPECT_THROW(cancel.execute(), rfb::AuthCancelledException);
  EXPECT_EQ(prompt.answers.size(), 1u);

  ASSERT_TRUE(viewer->invokeCredentialsCallback(false, true, &prompt));
  // Once the connection is gone, a late cancellation is dropped without throwing.
  viewer->setConnection(nullptr);
  msg::AsynchronousCredentialsResult late(viewer.get(), "user", "secret", 1);
  EXPECT_NO_THROW(late.execute()) << "no connection: ignored";
  EXPECT_EQ(prompt.answers.size(), 1u);
}

TEST_F(CallbackFixture, PassphraseVerdictGoesToTheConnection) {
  make();
  EXPECT_TRUE(viewer->invokeAsynchronousValidatePasswordCallback("phrase"));
  // Any non-zero result is passed on as valid (5 becomes passphraseValid 1), and zero as invalid.
  msg::AsynchronousValidatePasswordResult valid(viewer.get(), 5);
  msg::AsynchronousValidatePasswordResult invalid(viewer.get(), 0);
  valid.execute();
  invalid.execute();
  EXPECT_EQ(connection.calls(),
            (std::vector<std::string>{"passphraseValid 1", "passphraseValid 0"}));
}

TEST_F(CallbackFixture, SkinFetchInvokesRegisteredCallbacksInIdOrder) {
  make();
  // Static, because a lambda converted to a plain function pointer cannot capture.
  static std::vector<std::string> invoked;
  invoked.clear();
  QovViewerSkinFetchCallback callback = [](QovViewer, void*, void* data) {
    invoked.push_back(static_cast<const char*>(data));
  };
  EXPECT_FALSE(viewer->startSkinFetch()) << "nothing registered";
  // Ids start at 1 and grow with each addition. Removing id 2 leaves a gap that the fetch skips.
  EXPECT_EQ(viewer->addSkinFetchCallback(callback, const_cast<char*>("one")), 1u);
  EXPECT_EQ(viewer->addSkinFetchCallback(callback, const_cast<char*>("two")), 2u);
  EXPECT_EQ(viewer->addSkinFetchCallback(callback, const_cast<char*>("three")), 3u);
  viewer->removeSkinFetchCallback(2);
  app->clear();
  // Starting reports progress 0x800 and invokes only the first callback. Each completion with 0
  // invokes the next one. The connection hears skinFetchingComplete only after the last callback
  // has completed.
  EXPECT_TRUE(viewer->startSkinFetch());
  EXPECT_EQ(app->lines(TestApplication::kSessionProgress),
            std::vector<std::string>{"sessionProgress 0x800"});
  EXPECT_EQ(invoked, std::vector<std::string>{"one"});
  viewer->skinFetchCallbackComplete(0);
  EXPECT_EQ(invoked, (std::vector<std::string>{"one", "three"}));
  EXPECT_TRUE(connection.calls().empty());
  viewer->skinFetchCallbackComplete(0);
  EXPECT_EQ(connection.calls(), std::vector<std::string>{"skinFetchingComplete"});
  EXPECT_TRUE(app->logged("Invoking QovViewerSkinFetchCallback 1"));
  EXPECT_TRUE(app->logged("Invoking QovViewerSkinFetchCallback 3"));

  // The position moves on only until a new start: a callback added after
  // it ran out waits for the next session. A non-zero answer completes.
  EXPECT_EQ(viewer->addSkinFetchCallback(callback, const_cast<char*>("four")), 4u);
  connection.clear();
  // Callback 4 was added after the fetch ran out, so a completion with 0 does not invoke it and
  // only completes the fetch again. A non-zero answer also completes.
  viewer->skinFetchCallbackComplete(0);
  EXPECT_EQ(invoked.back(), "three");
  EXPECT_EQ(connection.calls(), std::vector<std::string>{"skinFetchingComplete"});
  connection.clear();
  viewer->skinFetchCallbackComplete(1);
  EXPECT_EQ(connection.calls(), std::vector<std::string>{"skinFetchingComplete"});
  viewer->removeAllSkinFetchCallbacks();
  EXPECT_FALSE(viewer->startSkinFetch());
}

// In all three modes, the rectangle added before the update start is left out. "bounding" reports
// one rectangle, 0,0-30,30, covering both rectangles added during the update. "full" lists both.
// "none" reports a count of 0 and no region.
TEST_F(CallbackFixture, UpdateEndReportsTheInvalidRegionAsTracked) {
  struct Case {
    const char* mode;
    const char* line;
  };
  const Case cases[] = {
      {"none", "updateEnd 0 null"},
      {"bounding", "updateEnd 1 0,0-30,30"},
      {"full", "updateEnd 2 0,0-10,10 20,20-30,30"},
  };
  for (const Case& c : cases) {
    make(TestApplication::kAllSlots & ~TestApplication::slotBit(TestApplication::kLog));
    ASSERT_EQ(viewer->setParameterText("InvalidRegionTracking", c.mode), 0);
    viewer->addInvalidRectangle(plat::Rect(0, 0, 10, 10));
    viewer->invokeFrameBufferUpdateStartCallback();
    viewer->addInvalidRectangle(plat::Rect(0, 0, 10, 10));
    viewer->addInvalidRectangle(plat::Rect(20, 20, 30, 30));
    viewer->invokeFrameBufferUpdateEndCallback();
    EXPECT_EQ(app->lines(TestApplication::kFrameBufferUpdateEnd), std::vector<std::string>{c.line});
  }
}

TEST_F(CallbackFixture, CursorsAreDeliveredOnlyWithAnAlphaMask) {
  make();
  // Rect takes corners, so this cursor is 8x5, with its hot spot at 2,3, the negated top-left
  // corner. Its stride of 32 is 8 pixels at 4 bytes each.
  rfb::CursorWithAlpha cursor(rfb::PixelFormat::littleEndianBGRA32(), plat::Rect(-2, -3, 6, 2));
  viewer->invokeCursorUpdateCallback(cursor);
  EXPECT_EQ(app->count(TestApplication::kCursorUpdate), 0u);
  EXPECT_FALSE(viewer->deliversCursorUpdates());
  ASSERT_EQ(viewer->setFrameBufferAlphaMask(255, 24), 0);
  EXPECT_TRUE(viewer->deliversCursorUpdates());
  viewer->invokeCursorUpdateCallback(cursor);
  EXPECT_EQ(app->lines(TestApplication::kCursorUpdate),
            std::vector<std::string>{"cursor 8x5 hot=2,3 stride=32"});

  // An alpha mask alone is not enough: with the cursor callback left out, no updates are
  // delivered.
  make(TestApplication::kAllSlots & ~TestApplication::slotBit(TestApplication::kCursorUpdate));
  ASSERT_EQ(viewer->setFrameBufferAlphaMask(255, 24), 0);
  EXPECT_FALSE(viewer->deliversCursorUpdates()) << "no callback";
}

// Counts frames through the recorder: one sample per second of the manual
// clock, whose FramesRendered column is the number of frames in it.
class FrameRenderFixture : public CallbackFixture {
 protected:
  // Only the FramesRendered column is measured, in one-second samples. Starting the measurement
  // emits a header line, which the assertion counts.
  void SetUp() override {
    make();
    viewer->setPerformanceClock(&clock);
    ASSERT_EQ(viewer->setParameterText("PerformanceMeasuring", "FramesRendered"), 0);
    ASSERT_EQ(viewer->setParameterText("PerformanceMeasuringSampleDuration", "1000"), 0);
    viewer->startPerformanceMeasuring();
    ASSERT_NE(viewer->performance(), nullptr);
    ASSERT_EQ(app->count(TestApplication::kPerformanceResult), 1u) << "the header";
  }

  // Advances the clock by one sample and runs the timers. The one result line expected is parsed,
  // and its second comma-separated field is returned rounded to a whole number. Any other line
  // count returns -1.
  int framesInSample() {
    app->clear();
    clock.advanceMs(1000);
    timers.processTimers();
    const std::vector<std::string> lines = app->lines(TestApplication::kPerformanceResult);
    if (lines.size() != 1) return -1;
    std::stringstream fields(lines[0].substr(std::string("performance ").size()));
    std::string time, frames;
    std::getline(fields, time, ',');
    std::getline(fields, frames, ',');
    return static_cast<int>(std::strtod(frames.c_str(), nullptr) + 0.5);
  }

  support::ManualClock clock;
  plat::TimerManager timers{nullptr, &clock};
};

TEST_F(FrameRenderFixture, FramesCountWhenShownAfterTheirUpdate) {
  struct Case {
    const char* events;  // U unlock, E update end, R rendered
    int frames;
  };
  // A render counts a frame only if it follows an update end whose unlocks have all been rendered.
  // "URE" counts one because the render followed the last unlock. "URUE" counts none because the
  // second unlock is not yet shown. Repeated renders ("UERR") and two updates before one render
  // ("UEUER") still count one.
  const Case cases[] = {
      {"", 0},       {"R", 0},   {"UE", 0},   {"UER", 1},  {"UERR", 1},  {"UEUER", 1},
      {"UERUER", 2}, {"URE", 1}, {"UREr", 1}, {"URUE", 0}, {"URUER", 1}, {"UUR", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.events);
    for (const char* e = c.events; *e; ++e) {
      if (*e == 'U') viewer->unlockRectangle(plat::Rect(0, 0, 1, 1), nullptr, 2);
      if (*e == 'E') viewer->invokeFrameBufferUpdateEndCallback();
      if (*e == 'R' || *e == 'r') viewer->frameBufferRendered();
    }
    EXPECT_EQ(framesInSample(), c.frames);
    // Leave no frame waiting for the next case.
    viewer->invokeFrameBufferUpdateEndCallback();
    viewer->frameBufferRendered();
    framesInSample();
  }
}

TEST_F(FrameRenderFixture, NothingIsCountedWithoutARecorder) {
  viewer->stopPerformanceMeasuring();
  // Events while measuring is stopped leave nothing pending. So the render after restarting has no
  // update to count.
  viewer->unlockRectangle(plat::Rect(0, 0, 1, 1), nullptr, 2);
  viewer->invokeFrameBufferUpdateEndCallback();
  viewer->frameBufferRendered();
  viewer->startPerformanceMeasuring();
  viewer->frameBufferRendered();
  EXPECT_EQ(framesInSample(), 0);
}

}  // namespace
