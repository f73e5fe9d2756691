// The fake engine's own contract: what the session tests rely on it for.
#include "support/sdk/FakeEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using support::EngineCall;
using support::FakeEngine;
using support::ScriptStep;

// The test's pixel format. The engine records it as "32/24 le tc 255,255,255 16,8,0" (see the
// expected order in RequestsInsideACallbackRunAfterIt). Clearing trueColour turns it into the
// colour-map format that Create refuses.
const QovPixelFormat kRgb888 = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};

// A minimal application: a callback record whose callbacks reach this object
// through the viewer's context, a small frame buffer, and a hook run inside
// every callback.
struct App {
  // Zero-initialised, so any entry that initialize leaves unfilled reads as null.
  QovViewerSDK sdk{};
  QovViewer viewer = nullptr;
  // A 16 by 16 frame of 4-byte pixels, so one row is 64 bytes. lockRectangleEx hands out pointers
  // into it, and ScriptPlaysInOrder counts the bytes drawn here.
  std::vector<uint8_t> frame = std::vector<uint8_t>(16 * 16 * 4, 0);
  // Lets a test act from inside a callback, for example by answering a question or calling
  // entries. It runs before the callback returns, so the engine sees these calls as made inside
  // that callback.
  std::function<void(const std::string&)> hook;  // runs inside each callback, on the viewer thread

  // Every callback casts the viewer's context back to App. open sets that context before any
  // connection starts, so no callback can see a null or foreign context.
  static App& of(void* context) { return *static_cast<App*>(context); }
  void inside(const std::string& name) {
    if (hook) hook(name);
  }

  // Fills every callback slot the tests use. Each callback only reports its own name to inside,
  // except the rectangle lock, which also hands out frame memory.
  static QovViewerCallbacks callbacks() {
    QovViewerCallbacks c{};
    c.errorCallback = [](QovViewer, void* x, QovViewerError, void*) { of(x).inside("error"); };
    c.serverInitCallback = [](QovViewer, void* x, uint16_t, uint16_t, const char*,
                              const QovPixelFormat*) { of(x).inside("serverInit"); };
    c.logCallback = [](QovViewer, void* x, const char*, int32_t, const char*) {
      of(x).inside("log");
    };
    c.serverCutTextCallback = [](QovViewer, void* x, const char*, int32_t) {
      of(x).inside("serverCutText");
    };
    c.frameBufferUpdateEndCallback = [](QovViewer, void* x, const QovRectangle*, int32_t) {
      of(x).inside("frameBufferUpdateEnd");
    };
    c.credentialsCallback = [](QovViewer, void* x, int32_t, int32_t) {
      of(x).inside("credentials");
    };
    c.asynchronousValidatePasswordCallback = [](QovViewer, void* x, const char*) {
      of(x).inside("asynchronousValidatePassword");
    };
    c.lockRectangleExCallback = [](QovViewer, void* x, const QovRectangle* area, int32_t* stride,
                                   QovViewerLockRectangleReason) -> void* {
      App& app = of(x);
      app.inside("lockRectangleEx");
      *stride = 16 * 4;
      return app.frame.data() + area->top * 16 * 4 + area->left * 4;
    };
    c.unlockRectangleExCallback = [](QovViewer, void* x, const QovRectangle*, void*,
                                     QovViewerLockRectangleReason) {
      of(x).inside("unlockRectangleEx");
    };
    c.threadStartedCallback = [](QovViewer, void* x) { of(x).inside("threadStarted"); };
    c.asynchronousVerifyServerIdentityCallback = [](QovViewer, void* x) {
      of(x).inside("asynchronousVerifyServerIdentity");
    };
    c.cursorUpdateCallback = [](QovViewer, void* x, const QovViewerCursor*) {
      of(x).inside("cursorUpdate");
    };
    return c;
  }

  // Initialises the table, creates one viewer with every callback and the test format, and then
  // points the viewer's context at this App.
  void open() {
    ASSERT_EQ(FakeEngine::initialize(&sdk, sizeof sdk), 0);
    const QovViewerCallbacks c = callbacks();
    const QovPixelFormat format = kRgb888;
    viewer = sdk.QovViewerCreate(&c, sizeof c, &format);
    ASSERT_NE(viewer, nullptr);
    sdk.QovViewerSetContext(viewer, this);
  }
  // The smallest text ProcessCommandString accepts: the "qovcmd:" prefix and a non-empty "t"
  // field. Each call starts a new run playing the next script.
  QovViewerError start() { return sdk.QovViewerProcessCommandString(viewer, "qovcmd:v=1;t=PIPE"); }
};

// The callbacks as recorded, without the returns.
std::vector<std::string> callbackNames(const FakeEngine& engine) {
  // Callback records only. CallbackReturn records are a different kind, so "~serverInit"-style
  // returns are left out.
  return engine.callNames(EngineCall::Callback);
}

// Each case fills a table whose bytes were preset to 0xA5. The check then sorts every entry slot
// after the 16-byte header into one of four groups: filled, required but missing, partly covered
// and zeroed, or past the size and untouched.
TEST(FakeEngine, InitialiseFillsWholeEntriesOfTheGivenSize) {
  FakeEngine engine;
  const size_t entry = QOV_VIEWER_ENTRY_SIZE;
  const struct {
    size_t size;
    QovViewerError result;
    size_t filled;  // entries expected non-null
  } cases[] = {
      {0, 23, 0},
      {15, 23, 0},
      {16, 0, 0},
      {16 + entry - 1, 0, 0},
      {16 + 3 * entry, 0, 3},
      {sizeof(QovViewerSDK), 0, 64},
      {sizeof(QovViewerSDK) + 1, 23, 0},
  };
  for (const auto& c : cases) {
    QovViewerSDK sdk;
    // The 0xA5 pattern makes untouched slots read as non-null and untouched header bytes read as
    // 0xA5. Both states can then be told apart from cleared ones.
    std::memset(&sdk, 0xA5, sizeof sdk);
    EXPECT_EQ(FakeEngine::initialize(&sdk, c.size), c.result) << c.size;
    void* slots[64];
    std::memcpy(slots, reinterpret_cast<const char*>(&sdk) + 16, sizeof slots);
    for (size_t n = 0; n < 64 && c.result == 0; ++n) {
      if (n < c.filled) {
        EXPECT_NE(slots[n], nullptr) << c.size << " entry " << n;
      } else if (QOV_VIEWER_SDK_ENTRY_OFFSET(n) + entry <= c.size) {
        ADD_FAILURE() << "entry " << n << " should be filled";
      } else if (QOV_VIEWER_SDK_ENTRY_OFFSET(n) < c.size) {
        // A partial entry: its bytes inside the size cleared, not filled.
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&sdk);
        // For size 16 + entry - 1, entry 0 starts at 16 but ends one byte past the size. Its
        // covered bytes must be zero, not a half-written pointer.
        for (size_t i = QOV_VIEWER_SDK_ENTRY_OFFSET(n); i < c.size; ++i) EXPECT_EQ(bytes[i], 0);
      } else {
        EXPECT_NE(slots[n], nullptr) << "past the size: untouched";  // still 0xA5...
      }
    }
    if (c.result != 0) {
      EXPECT_EQ(reinterpret_cast<const unsigned char*>(&sdk)[0], 0xA5) << "untouched";
    }
  }
  // An injected result is returned as-is, but the table is still filled, so Create stays
  // reachable.
  engine.setInitializeResult(27);
  QovViewerSDK sdk;
  EXPECT_EQ(FakeEngine::initialize(&sdk, sizeof sdk), 27);
  EXPECT_NE(sdk.QovViewerCreate, nullptr);
}

// Create copies only the callback entries the given size wholly covers. It refuses a null format
// and a colour-map format.
TEST(FakeEngine, CreateKeepsTheCallbackEntriesTheSizeCovers) {
  FakeEngine engine;
  QovViewerSDK sdk;
  ASSERT_EQ(FakeEngine::initialize(&sdk, sizeof sdk), 0);
  const QovViewerCallbacks all = App::callbacks();
  const QovPixelFormat format = kRgb888;
  QovPixelFormat colourMap = format;
  colourMap.trueColour = 0;
  EXPECT_EQ(sdk.QovViewerCreate(&all, sizeof all, nullptr), nullptr);
  EXPECT_EQ(sdk.QovViewerCreate(&all, sizeof all, &colourMap), nullptr);

  const struct {
    size_t size;
    bool errorKept, threadStartedKept, cursorKept;
  } cases[] = {
      {0, false, false, false},
      {QOV_VIEWER_ENTRY_SIZE, true, false, false},
      {14 * QOV_VIEWER_ENTRY_SIZE - 1, true, false, false},
      {14 * QOV_VIEWER_ENTRY_SIZE, true, true, false},
      {sizeof all + 64, true, true, true},
  };
  for (const auto& c : cases) {
    const QovViewer viewer = sdk.QovViewerCreate(&all, c.size, &format);
    ASSERT_NE(viewer, nullptr);
    const QovViewerCallbacks kept = engine.lastViewer()->callbacks();
    EXPECT_EQ(kept.errorCallback != nullptr, c.errorKept) << c.size;
    EXPECT_EQ(kept.threadStartedCallback != nullptr, c.threadStartedKept) << c.size;
    EXPECT_EQ(kept.cursorUpdateCallback != nullptr, c.cursorKept) << c.size;
    // Each created viewer is destroyed here, so the set is empty at the end and the engine's
    // destructor has nothing left.
    sdk.QovViewerDestroy(viewer);
  }
  EXPECT_TRUE(engine.viewers().empty());
}

TEST(FakeEngine, ViewerSettings) {
  FakeEngine engine;
  App app;
  app.open();
  QovViewerSDK& sdk = app.sdk;
  int native = 0;
  // Null is refused with 23 and stores nothing, so the next call is still the first one and
  // succeeds. A second non-null call answers 27 and keeps the first pointer.
  EXPECT_EQ(sdk.QovViewerSetNativeContext(app.viewer, nullptr), 23);
  EXPECT_EQ(sdk.QovViewerSetNativeContext(app.viewer, &native), 0);
  EXPECT_EQ(sdk.QovViewerSetNativeContext(app.viewer, &native), 27);
  EXPECT_EQ(engine.lastViewer()->nativeContext(), &native);

  const int32_t good[] = {5, 13, 2};
  // Type 3 is unknown to the engine. Both this list and the count -1 are refused with 23, and the
  // earlier list stays as it was.
  const int32_t bad[] = {5, 3};
  EXPECT_EQ(sdk.QovViewerSetSecurityTypes(app.viewer, good, 3), 0);
  EXPECT_EQ(engine.lastViewer()->securityTypes(), (std::vector<int32_t>{5, 13, 2}));
  EXPECT_EQ(sdk.QovViewerSetSecurityTypes(app.viewer, bad, 2), 23);
  EXPECT_EQ(sdk.QovViewerSetSecurityTypes(app.viewer, good, -1), 23);
  EXPECT_EQ(engine.lastViewer()->securityTypes(), (std::vector<int32_t>{5, 13, 2}));
  // A null list with count 0 puts back the engine's default list of eight types.
  EXPECT_EQ(sdk.QovViewerSetSecurityTypes(app.viewer, nullptr, 0), 0);
  EXPECT_EQ(engine.lastViewer()->securityTypes(),
            (std::vector<int32_t>{129, 5, 13, 130, 6, 14, 2, 1}));

  // hold keeps the viewer thread running, so SetSecurityTypes answers 34. Reset then ends the run,
  // and the waitUntilEnded lets the later settings see a stopped viewer.
  engine.setScript({ScriptStep::hold()});
  ASSERT_EQ(app.start(), 0);
  EXPECT_EQ(sdk.QovViewerSetSecurityTypes(app.viewer, good, 3), 34);
  sdk.QovViewerReset(app.viewer);
  ASSERT_TRUE(engine.lastViewer()->waitUntilEnded());

  EXPECT_EQ(sdk.QovViewerSetParameter(app.viewer, "PreferredEncoding", "ZRLE"), 0);
  char* value = sdk.QovViewerGetParameter(app.viewer, "PreferredEncoding");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "ZRLE");
  EXPECT_EQ(sdk.QovViewerGetParameter(app.viewer, "Unknown"), nullptr);
  // Only the "ZRLE" copy is counted. The unknown parameter came back null and allocated nothing.
  EXPECT_EQ(engine.outstandingStrings(), 1);
  sdk.QovViewerFreeString(value);

  // No pixel format is reported until one is set, even though Create was given one.
  EXPECT_EQ(sdk.QovViewerGetPixelFormat(app.viewer), nullptr);
  QovPixelFormat format = kRgb888;
  EXPECT_EQ(sdk.QovViewerSetPixelFormat(app.viewer, &format), 0);
  format.depth = 1;  // the engine kept its own copy
  ASSERT_NE(sdk.QovViewerGetPixelFormat(app.viewer), nullptr);
  EXPECT_EQ(sdk.QovViewerGetPixelFormat(app.viewer)->depth, 24);

  // Properties come from what the test set, not from any connection. An unset text property reads
  // as null and adds no string to the count.
  engine.setProperty(QovViewerPropertyLineSpeed, 4000);
  engine.setPropertyString(QovViewerPropertyServerSignature, "ab:cd");
  EXPECT_EQ(sdk.QovViewerGetProperty(app.viewer, QovViewerPropertyLineSpeed), 4000);
  char* identity = sdk.QovViewerGetPropertyString(app.viewer, QovViewerPropertyServerSignature);
  EXPECT_STREQ(identity, "ab:cd");
  sdk.QovViewerFreeString(identity);
  EXPECT_EQ(sdk.QovViewerGetPropertyString(app.viewer, QovViewerPropertyConnectionClosedReason),
            nullptr);
  EXPECT_EQ(engine.outstandingStrings(), 0);
}

TEST(FakeEngine, CommandStringsWithoutPrefixOrTypeAreRefused) {
  FakeEngine engine;
  App app;
  app.open();
  const struct {
    const char* text;
    QovViewerError result;
  } cases[] = {
      {nullptr, 18},         {"", 18},
      {"v=1;t=PIPE", 18},    {"qovcmd:v=1", 18},
      {"qovcmd:v=1;t=", 18}, {"qovcmd:v=1;tt=PIPE", 18},
      {"qovcmd:t=PIPE", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app.sdk.QovViewerProcessCommandString(app.viewer, c.text), c.result)
        << (c.text ? c.text : "null");
  }
  // Refused strings start no run, so the run count is 1.
  EXPECT_EQ(engine.lastViewer()->runs(), 1);
  // The accepted string started a run whose callbacks reach `app`: end it
  // before `app` goes.
  app.sdk.QovViewerReset(app.viewer);
  ASSERT_TRUE(engine.lastViewer()->waitUntilEnded());
}

TEST(FakeEngine, ScriptPlaysInOrderWithTheErrorLastAndOnce) {
  FakeEngine engine;
  App app;
  app.open();
  const QovRectangle area{1, 2, 3, 4};
  // Steps play in order on the viewer thread. The error ends the run, so the log step after it
  // never plays and never shows up among the callbacks.
  engine.setScript({ScriptStep::threadStarted(), ScriptStep::serverInit(16, 16, "desk", kRgb888),
                    ScriptStep::rectangle(area, QovViewerLockRectangleReasonUpdate, 0x7F),
                    ScriptStep::updateEnd({area}), ScriptStep::log("Viewer", 30, "hello"),
                    ScriptStep::cutText("clip"),
                    ScriptStep::cursor(std::vector<uint8_t>(8, 1), 4, 1, 2, 0, 0),
                    ScriptStep::error(12), ScriptStep::log("Viewer", 30, "never")});
  ASSERT_EQ(app.start(), 0);
  ASSERT_TRUE(engine.lastViewer()->waitUntilEnded());
  // The run already ended with error 12, so this Reset reports nothing more, and reportedErrors
  // stays {12}.
  app.sdk.QovViewerReset(app.viewer);  // after the error: nothing more

  EXPECT_EQ(callbackNames(engine),
            (std::vector<std::string>{"threadStarted", "serverInit", "lockRectangleEx",
                                      "unlockRectangleEx", "frameBufferUpdateEnd", "log",
                                      "serverCutText", "cursorUpdate", "error"}));
  EXPECT_EQ(engine.lastViewer()->reportedErrors(), (std::vector<QovViewerError>{12}));
  for (const EngineCall& call : engine.calls()) {
    if (call.name == "unlockRectangleEx" && call.kind == EngineCall::Callback) {
      // The unlock record repeats the locked area and the recorded value of the lock's reason.
      EXPECT_EQ(call.args, "(1, 2, 3, 4), 2");  // the lock's reason passed on
    }
  }
  // The rectangle's two rows of two 4-byte pixels were drawn, nothing else.
  size_t drawn = 0;
  for (uint8_t byte : app.frame) drawn += byte == 0x7F;
  EXPECT_EQ(drawn, 2u * 2u * 4u);
  EXPECT_EQ(app.frame[2 * 64 + 4], 0x7F);
}

TEST(FakeEngine, ResetEndsARunningConnectionWithReset) {
  FakeEngine engine;
  App app;
  app.open();
  // With no run started, Reset has nothing to end and reports no error.
  app.sdk.QovViewerReset(app.viewer);  // no connection: nothing reported
  engine.setScript({ScriptStep::threadStarted()});
  ASSERT_EQ(app.start(), 0);
  // Waiting for threadStarted makes sure the run is live before Reset. A Reset sent too early
  // could find nothing to end.
  ASSERT_TRUE(engine.waitForCalls("threadStarted", 1));
  EXPECT_TRUE(engine.lastViewer()->running());
  app.sdk.QovViewerReset(app.viewer);
  ASSERT_TRUE(engine.lastViewer()->waitUntilEnded());
  // 11 is the error whose name GetErrorName gives as "Reset" (see SmallTables).
  EXPECT_EQ(engine.lastViewer()->reportedErrors(), (std::vector<QovViewerError>{11}));
}

TEST(FakeEngine, RestartingResetsAndJoinsTheRunningThread) {
  FakeEngine engine;
  App app;
  app.open();
  // The first connection takes the hold script. The second start must reset that held run first
  // (error 11) and join its thread before playing the second script, which ends with error 1. Two
  // runs in all.
  engine.addScript({ScriptStep::hold()});
  engine.addScript({ScriptStep::log("c", 1, "second"), ScriptStep::error(1)});
  ASSERT_EQ(app.start(), 0);
  ASSERT_EQ(app.start(), 0);
  ASSERT_TRUE(engine.lastViewer()->waitUntilEnded());
  EXPECT_EQ(engine.lastViewer()->reportedErrors(), (std::vector<QovViewerError>{11, 1}));
  EXPECT_EQ(engine.lastViewer()->runs(), 2);
}

TEST(FakeEngine, IdentityIsAskedOnlyForKeyedTypes) {
  const struct {
    int32_t type;
    bool asked;
  } cases[] = {{1, false}, {2, false}, {5, true},   {6, true},
               {13, true}, {14, true}, {129, true}, {130, true}};
  // Each case uses a fresh engine and viewer, so the set security type and the answer count cannot
  // leak between types.
  for (const auto& c : cases) {
    FakeEngine engine;
    App app;
    app.open();
    engine.setProperty(QovViewerPropertySecurityType, c.type);
    engine.setScript({ScriptStep::identity(), ScriptStep::error(12)});
    // Answering inside the callback lets the identity step go on to the error. Types 1 and 2 never
    // raise the callback, so the hook stays idle for them.
    app.hook = [&app](const std::string& name) {
      if (name == "asynchronousVerifyServerIdentity") {
        app.sdk.QovViewerAsynchronousVerifyServerIdentityResult(app.viewer, 1);
      }
    };
    ASSERT_EQ(app.start(), 0);
    ASSERT_TRUE(engine.lastViewer()->waitUntilEnded());
    EXPECT_EQ(engine.lastViewer()->answers().identityAnswers, c.asked ? 1 : 0) << c.type;
    EXPECT_EQ(engine.lastViewer()->reportedErrors(), (std::vector<QovViewerError>{12})) << c.type;
  }
}

// Each question waits for its answer, given here from the test's thread.
TEST(FakeEngine, QuestionsWaitForTheirAnswers) {
  const struct {
    const char* label;
    ScriptStep question;
    const char* callback;
    std::function<void(QovViewerSDK&, QovViewer)> answerYes, answerNo;
    QovViewerError refused;
  } cases[] = {
      {"identity", ScriptStep::identity(), "asynchronousVerifyServerIdentity",
       [](QovViewerSDK& s, QovViewer v) {
         s.QovViewerAsynchronousVerifyServerIdentityResult(v, 1);
       },
       [](QovViewerSDK& s, QovViewer v) {
         s.QovViewerAsynchronousVerifyServerIdentityResult(v, 0);
       },
       8},
      {"credentials", ScriptStep::credentials(true, true), "credentials",
       [](QovViewerSDK& s, QovViewer v) {
         s.QovViewerAsynchronousCredentialsResult(v, 0, "u", "p");
       },
       [](QovViewerSDK& s, QovViewer v) { s.QovViewerAsynchronousCredentialsResult(v, 1, "", ""); },
       7},
      {"passphrase", ScriptStep::passphrase("words"), "asynchronousValidatePassword",
       [](QovViewerSDK& s, QovViewer v) { s.QovViewerAsynchronousValidatePasswordResult(v, 1); },
       [](QovViewerSDK& s, QovViewer v) { s.QovViewerAsynchronousValidatePasswordResult(v, 0); },
       7},
  };
  for (const auto& c : cases) {
    for (bool yes : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (yes ? " accepted" : " refused"));
      // Faithful mode, where the question blocks the viewer thread until the test's thread
      // answers.
      FakeEngine engine(FakeEngine::Mode::Faithful);
      App app;
      app.open();
      engine.setScript({c.question, ScriptStep::log("c", 1, "after"), ScriptStep::error(12)});
      ASSERT_EQ(app.start(), 0);
      ASSERT_TRUE(engine.waitForCalls(c.callback, 1));
      EXPECT_TRUE(engine.lastViewer()->running());
      // The question is the last callback recorded, which proves the "after" log has not played
      // while the answer is pending.
      EXPECT_EQ(engine.callNames(EngineCall::Callback).back(), c.callback);  // nothing after it yet
      (yes ? c.answerYes : c.answerNo)(app.sdk, app.viewer);
      ASSERT_TRUE(engine.lastViewer()->waitUntilEnded());
      // An accepted answer lets the script reach its error, 12. A refused one ends the run with
      // the case's own error instead.
      EXPECT_EQ(engine.lastViewer()->reportedErrors(),
                (std::vector<QovViewerError>{yes ? 12 : c.refused}));
    }
  }
}

TEST(FakeEngine, AnswersWithoutAQuestionAreIgnored) {
  FakeEngine engine;
  App app;
  app.open();
  // No run was started, so no question is pending. Both answers are counted as ignored and none is
  // counted as a credentials answer.
  app.sdk.QovViewerAsynchronousCredentialsResult(app.viewer, 0, "u", "p");
  app.sdk.QovViewerAsynchronousVerifyServerIdentityResult(app.viewer, 1);
  EXPECT_EQ(engine.lastViewer()->answers().ignored, 2);
  EXPECT_EQ(engine.lastViewer()->answers().credentialsAnswers, 0);
}

// Entries from another thread run on the viewer thread in faithful mode,
// and on the caller's thread in direct mode.
TEST(FakeEngine, FaithfulModeHandsEntriesToTheViewerThread) {
  for (FakeEngine::Mode mode : {FakeEngine::Mode::Direct, FakeEngine::Mode::Faithful}) {
    const bool faithful = mode == FakeEngine::Mode::Faithful;
    SCOPED_TRACE(faithful ? "faithful" : "direct");
    FakeEngine engine(mode);
    App app;
    app.open();
    // hold keeps the viewer thread alive after threadStarted, so faithful mode has a running
    // thread to hand entries to.
    engine.setScript({ScriptStep::threadStarted(), ScriptStep::hold()});
    ASSERT_EQ(app.start(), 0);
    ASSERT_TRUE(engine.waitForCalls("threadStarted", 1));
    app.sdk.QovViewerSendKeyEvent(app.viewer, 1, 0x61);
    // LineSpeed was never set, so it reads 0.
    EXPECT_EQ(app.sdk.QovViewerGetProperty(app.viewer, QovViewerPropertyLineSpeed), 0);
    std::thread::id viewerThread;
    for (const EngineCall& call : engine.calls()) {
      // The thread that ran the threadStarted callback is the viewer thread. The entry records are
      // compared against it.
      if (call.name == "threadStarted") viewerThread = call.ranOn;
    }
    for (const char* name : {"SendKeyEvent", "GetProperty"}) {
      const auto calls = engine.callsOf(name);
      ASSERT_EQ(calls.size(), 1u) << name;
      EXPECT_EQ(calls[0].caller, std::this_thread::get_id()) << name;
      EXPECT_EQ(calls[0].ranOn, faithful ? viewerThread : std::this_thread::get_id()) << name;
    }
    // Releasing the hold and then resetting lets the thread end before the engine and app go out
    // of scope.
    engine.lastViewer()->release();
    app.sdk.QovViewerReset(app.viewer);
    ASSERT_TRUE(engine.lastViewer()->waitUntilEnded());
  }
}

// Inside a callback, a kind-1 entry waits until the callback has returned; a
// read runs at once.
TEST(FakeEngine, RequestsInsideACallbackRunAfterIt) {
  for (FakeEngine::Mode mode : {FakeEngine::Mode::Direct, FakeEngine::Mode::Faithful}) {
    FakeEngine engine(mode);
    App app;
    app.open();
    // Inside serverInit: SendKeyEvent and SetPixelFormat wait until the callback returns,
    // GetProperty runs at once, and Destroy is recorded as ignored. SetPixelFormat still answers 0
    // inside the callback.
    app.hook = [&app](const std::string& name) {
      if (name != "serverInit") return;
      app.sdk.QovViewerSendKeyEvent(app.viewer, 1, 0x61);
      QovPixelFormat format = kRgb888;
      EXPECT_EQ(app.sdk.QovViewerSetPixelFormat(app.viewer, &format), 0);
      app.sdk.QovViewerGetProperty(app.viewer, QovViewerPropertyDesktopWidth);
      app.sdk.QovViewerDestroy(app.viewer);  // refused inside a callback
    };
    engine.setScript({ScriptStep::serverInit(16, 16, "desk", kRgb888), ScriptStep::error(12)});
    ASSERT_EQ(app.start(), 0);
    ASSERT_TRUE(engine.lastViewer()->waitUntilEnded());
    std::vector<std::string> order;
    for (const EngineCall& call : engine.calls()) {
      if (call.kind == EngineCall::CallbackReturn && call.name == "serverInit") {
        order.push_back("~serverInit");
      } else if (call.kind == EngineCall::Entry &&
                 (call.name == "SendKeyEvent" || call.name == "SetPixelFormat" ||
                  call.name == "GetProperty" || call.name == "Destroy")) {
        order.push_back(call.name + (call.args.empty() ? "" : " " + call.args));
      }
    }
    // GetProperty's argument is recorded as 4 for DesktopWidth. The two waiting entries come after
    // the serverInit return, in the order they were made.
    EXPECT_EQ(order, (std::vector<std::string>{"GetProperty 4", "Destroy ignored inside a callback",
                                               "~serverInit", "SendKeyEvent 1, 97",
                                               "SetPixelFormat 32/24 le tc 255,255,255 16,8,0"}));
    // The refused Destroy left the viewer alive, and the engine's destructor destroys it.
    EXPECT_EQ(engine.viewers().size(), 1u);
  }
}

TEST(FakeEngine, StringsAreCountedUntilFreed) {
  FakeEngine engine;
  QovViewerSDK sdk;
  ASSERT_EQ(FakeEngine::initialize(&sdk, sizeof sdk), 0);
  // Copies only the given length and adds a terminator, so "secret" with 3 gives "sec".
  char* copy = sdk.QovViewerAllocString("secret", 3);
  EXPECT_STREQ(copy, "sec");
  char* zeros = sdk.QovViewerAllocString(nullptr, 4);
  // A null text gives length + 1 zero bytes: 5 for length 4.
  EXPECT_EQ(std::string(zeros, 5), std::string(5, '\0'));
  // A negative length answers null and adds nothing to the count, which stays at 3.
  EXPECT_EQ(sdk.QovViewerAllocString(nullptr, -1), nullptr);
  char* key = sdk.QovViewerGenerateRSAKeys(0);
  EXPECT_STREQ(key, FakeEngine::kGeneratedKey);
  EXPECT_EQ(engine.outstandingStrings(), 3);
  sdk.QovViewerFreeString(copy);
  sdk.QovViewerFreeString(zeros);
  sdk.QovViewerFreeString(key);
  // Freeing null counts neither as outstanding nor as unknown. Only the stack text raises
  // unknownFrees.
  sdk.QovViewerFreeString(nullptr);
  char stranger[] = "not ours";
  sdk.QovViewerFreeString(stranger);
  EXPECT_EQ(engine.outstandingStrings(), 0);
  EXPECT_EQ(engine.unknownFrees(), 1);

  engine.setGenerateRSAKeysFails(true);
  EXPECT_EQ(sdk.QovViewerGenerateRSAKeys(2048), nullptr);
}

TEST(FakeEngine, SmallTables) {
  FakeEngine engine;
  QovViewerSDK sdk;
  ASSERT_EQ(FakeEngine::initialize(&sdk, sizeof sdk), 0);
  const struct {
    int32_t value, keysym;
  } keys[] = {{'a', 'a'}, {0xE9, 0xE9}, {0x20AC, 0x20AC}, {0x1F600, -1}, {0x7F, -1}, {-5, -1}};
  for (const auto& k : keys) {
    EXPECT_EQ(sdk.QovUnicodeToKeysym(k.value), k.keysym) << k.value;
    // The platform converter answers the value back exactly where the standard one gives -1, and
    // -1 everywhere else.
    EXPECT_EQ(sdk.QovPlatformUnicodeToKeysym(k.value), k.keysym == -1 ? k.value : -1) << k.value;
  }
  EXPECT_STREQ(sdk.QovViewerGetEncodingName(16), "ZRLE");
  EXPECT_EQ(sdk.QovViewerGetEncodingName(3), nullptr);
  EXPECT_STREQ(sdk.QovViewerGetErrorName(11), "Reset");
}

TEST(FakeEngine, UnknownViewersAreRefused) {
  FakeEngine engine;
  App app;
  app.open();
  const QovViewer gone = app.viewer;
  // After Destroy the handle is unknown: entries with a result answer 23, and void entries are
  // still recorded, marked "(unknown viewer)".
  app.sdk.QovViewerDestroy(gone);
  EXPECT_EQ(app.sdk.QovViewerSetParameter(gone, "A", "1"), 23);
  EXPECT_EQ(app.sdk.QovViewerProcessCommandString(gone, "qovcmd:v=1;t=PIPE"), 23);
  app.sdk.QovViewerSendKeyEvent(gone, 1, 1);
  EXPECT_EQ(engine.callsOf("SendKeyEvent").at(0).args, "1, 1 (unknown viewer)");
}

}  // namespace
