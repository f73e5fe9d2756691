// The Viewer between the engine and its delegate: the dirty box over drawn
// rectangles and the reports at update ends, server initialisation and
// resizes under the frame buffer's write side, the trampolines' checks and
// conversions, the delegate's refusing defaults on the viewer thread, and
// callbacks that arrive while the Viewer is being destroyed.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordingDelegate.h"
#include "sdk/Viewer.h"
#include "sdk/ViewerSDK.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "support/sdk/FakeEngine.h"
#include "thread/Lock.h"
#include "util/Assertion.h"
#include "util/Exception.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace viewer_test {

namespace {

using sdktest::RecordingDelegate;
using support::EngineCall;
using support::FakeEngine;
using support::ScriptStep;
using viewer::Viewer;
using viewer::ViewerSDK;

// Pixel format for every frame buffer in this file, also sent as the server format in some tests.
// The buffer keeps it even after a 16-bit server announces itself: 800x600 still takes 800*600*4
// bytes.
const QovPixelFormat kFormat32 = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};

// The native buffer, with its write side counted when taken through
// getWriteLockable, and its locks failing on demand as when taking the lock
// throws (null, nothing held).
class CountingFrameBuffer : public viewer::ViewerNativeFrameBuffer {
 public:
  // mCounted only stores a reference to *this here. It touches the buffer only when locked, which
  // happens after construction has finished.
  CountingFrameBuffer() : ViewerNativeFrameBuffer(kFormat32), mCounted(*this) {}

  // Any code that takes the write side through this virtual passes through the counter. The base
  // class's own lockable is reached only by the qualified calls inside Counted.
  thread::Lockable& getWriteLockable() override { return mCounted; }
  void* lockRectangleEx(const QovRectangle& area, int32_t& stride,
                        QovViewerLockRectangleReason reason) override {
    // A failed lock zeroes the stride, returns null and never touches the base buffer, so nothing
    // is held and no unlock is owed.
    if (failLocks) {
      stride = 0;
      return nullptr;
    }
    return ViewerNativeFrameBuffer::lockRectangleEx(area, stride, reason);
  }

  // Depth of the write side held right now. Tests expect 0 once every callback has returned.
  int writeHolds() const { return mCounted.holds; }
  bool failLocks = false;

 private:
  // Wraps the base buffer's write lockable. The qualified ViewerNativeFrameBuffer:: call bypasses
  // the override, which would hand back this same Counted and recurse. holds rises only after the
  // real lock is taken and falls before it is released, so it changes only while the lock is held.
  struct Counted : thread::Lockable {
    explicit Counted(CountingFrameBuffer& b) : buffer(b) {}
    void lock() override {
      buffer.ViewerNativeFrameBuffer::getWriteLockable().lock();
      ++holds;
    }
    void unlock() override {
      --holds;
      buffer.ViewerNativeFrameBuffer::getWriteLockable().unlock();
    }
    CountingFrameBuffer& buffer;
    int holds = 0;
  };
  Counted mCounted;
};

// Adds what the frame buffer looks like whenever the size is heard.
class SizeWatchingDelegate : public RecordingDelegate {
 public:
  // After the base records a size, this adds a line with the hold count and buffer size at that
  // moment. "  held 1, buffer 800x600" shows the callback ran under the write side and after the
  // buffer was resized.
  explicit SizeWatchingDelegate(CountingFrameBuffer& buffer) : mBuffer(buffer) {}
  void serverInit(Viewer& v, uint16_t w, uint16_t h, const std::string& name,
                  const QovPixelFormat& f) override {
    RecordingDelegate::serverInit(v, w, h, name, f);
    add(state());
  }
  void desktopResize(Viewer& v, uint16_t w, uint16_t h) override {
    RecordingDelegate::desktopResize(v, w, h);
    add(state());
  }

 private:
  // Leading spaces keep these lines apart from the delegate's own "desktopResize"/"serverInit"
  // lines, which linesOf selects by prefix.
  std::string state() const {
    return "  held " + std::to_string(mBuffer.writeHolds()) + ", buffer " +
           std::to_string(mBuffer.getWidth()) + "x" + std::to_string(mBuffer.getHeight());
  }
  CountingFrameBuffer& mBuffer;
};

class ViewerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: engine before the SDK that initialises through it,
  // buffer before the delegate that watches it, sdk before v. They are destroyed in reverse, so
  // the Viewer goes before its delegate and buffer.
  ViewerTest()
      : buffer(std::make_shared<CountingFrameBuffer>()),
        delegate(*buffer),
        v(sdk.viewerCreate(buffer, &delegate)),
        cb(sdk.getCallbacks()) {}

  // The raw Viewer pointer, passed to every trampoline as the engine's user context.
  void* context() { return v.get(); }
  QovViewer handle() { return v->getQovViewer(); }
  void serverInit(uint16_t w = 640, uint16_t h = 480) {
    // A 16-bit server format, which the delegate records as the "16" in "serverInit 800x600 desk
    // 16".
    const QovPixelFormat server = {16, 16, 0, 1, 31, 63, 31, 11, 5, 0};
    cb.serverInitCallback(handle(), context(), w, h, "desk", &server);
  }
  // Locks with `lockReason`, writes a byte, unlocks with `unlockReason`.
  void draw(const QovRectangle& area, int lockReason, int unlockReason) {
    int32_t stride = 0;
    void* pixels = cb.lockRectangleExCallback(handle(), context(), &area, &stride, lockReason);
    ASSERT_NE(pixels, nullptr);
    // Writes one byte only for a non-empty rectangle, since an empty one may have no bytes behind
    // its pointer.
    if (area.right > area.left && area.bottom > area.top) *static_cast<uint8_t*>(pixels) = 1;
    cb.unlockRectangleExCallback(handle(), context(), &area, pixels, unlockReason);
  }
  // An update end with no rectangle list and a count of 0, the only null-list form the trampoline
  // accepts.
  void updateEnd() { cb.frameBufferUpdateEndCallback(handle(), context(), nullptr, 0); }

  FakeEngine engine;
  ViewerSDK sdk{&FakeEngine::initialize};
  std::shared_ptr<CountingFrameBuffer> buffer;
  SizeWatchingDelegate delegate;
  std::shared_ptr<Viewer> v;
  // A reference into the SDK's callback table, usable only while sdk lives.
  const QovViewerCallbacks& cb;
};

// One action in a dirty-box case. area and the two reasons matter only for Draw.
struct Step {
  enum Kind { Init, Draw, End } kind;
  QovRectangle area;
  int lockReason;
  int unlockReason;
};
Step init() {
  return {Step::Init, {0, 0, 0, 0}, 0, 0};
}
// The unlock reason defaults to the lock reason through the -1 sentinel. draw(1, 1, 4, 4, 2, 3)
// locks with 2 and unlocks with 3, while draw(0, 0, 640, 480, 1) locks and unlocks with 1.
Step draw(int16_t l, int16_t t, int16_t r, int16_t b, int lockReason = 2, int unlockReason = -1) {
  return {Step::Draw, {l, t, r, b}, lockReason, unlockReason < 0 ? lockReason : unlockReason};
}
Step end() {
  return {Step::End, {0, 0, 0, 0}, 0, 0};
}

// Each row plays its steps on a new Viewer; the reports are the boxes the
// delegate heard, with "|" written after each update end.
TEST(ViewerDirtyBoxTest, DrawsAndUpdateEndsGiveTheseReports) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* reports;
  };
  // Rectangles are (left, top, right, bottom), and the box is their union. (10, 10, 20, 20) with
  // (5, 15, 12, 30) gives (5, 10, 20, 30). The table expects a draw locked with reason 1 to leave
  // the box alone, an unlock with reason 3 to report at once, and an empty rectangle never to
  // appear.
  const Case cases[] = {
      {"two rectangles, one box; the next one replaces it",
       {init(), draw(10, 10, 20, 20), draw(5, 15, 12, 30), end(), draw(100, 100, 110, 110), end()},
       "(5, 10, 20, 30) | (100, 100, 110, 110) |"},
      {"inside the box changes nothing", {init(), draw(0, 0, 50, 50), draw(10, 10, 20, 20), end()},
       "(0, 0, 50, 50) |"},
      {"past one edge moves only that edge",
       {init(), draw(10, 10, 20, 20), draw(15, 12, 40, 18), end()}, "(10, 10, 40, 20) |"},
      {"the clear after initialisation reports nothing",
       {init(), draw(0, 0, 640, 480, 1), end()}, "|"},
      {"moving the picture does not grow the box",
       {init(), draw(10, 10, 20, 20), draw(0, 0, 640, 480, 1), end()}, "(10, 10, 20, 20) |"},
      {"an update with nothing drawn reports the last box again",
       {init(), draw(1, 2, 3, 4), end(), end()}, "(1, 2, 3, 4) | (1, 2, 3, 4) |"},
      {"no width is never reported", {init(), draw(5, 5, 5, 9), end()}, "|"},
      {"no height is never reported", {init(), draw(5, 5, 9, 5), end()}, "|"},
      {"an unlock with reason 3 reports at once",
       {init(), draw(1, 1, 4, 4, 2, 3), draw(2, 2, 8, 8), end()}, "(1, 1, 4, 4) (2, 2, 8, 8) |"},
      {"unlocks with reasons 1 and 2 wait for the end",
       {init(), draw(1, 1, 4, 4, 2, 1), draw(6, 6, 9, 9, 2, 2), end()}, "(1, 1, 9, 9) |"},
      {"an update end before initialisation reports nothing", {end()}, "|"},
      {"initialisation starts a new box",
       {init(), draw(1, 1, 4, 4), end(), draw(50, 50, 60, 60), init(), draw(7, 7, 8, 8), end()},
       "(1, 1, 4, 4) | (7, 7, 8, 8) |"},
  };
  // Each case builds its own engine, SDK, buffer and Viewer, so no box carries over from an
  // earlier row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine engine;
    ViewerSDK sdk(&FakeEngine::initialize);
    // A plain native buffer; these cases do not count write holds.
    auto buffer = std::make_shared<viewer::ViewerNativeFrameBuffer>(kFormat32);
    RecordingDelegate delegate;
    std::shared_ptr<Viewer> v = sdk.viewerCreate(buffer, &delegate);
    const QovViewerCallbacks& cb = sdk.getCallbacks();
    const QovPixelFormat server = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case Step::Init:
          cb.serverInitCallback(v->getQovViewer(), v.get(), 640, 480, "desk", &server);
          break;
        case Step::Draw: {
          int32_t stride = 0;
          void* pixels =
              cb.lockRectangleExCallback(v->getQovViewer(), v.get(), &s.area, &stride, s.lockReason);
          ASSERT_NE(pixels, nullptr);
          // Unlike the fixture's draw, nothing is written; only the lock and unlock pair counts
          // for the box.
          cb.unlockRectangleExCallback(v->getQovViewer(), v.get(), &s.area, pixels, s.unlockReason);
          break;
        }
        case Step::End:
          cb.frameBufferUpdateEndCallback(v->getQovViewer(), v.get(), nullptr, 0);
          // The test writes its own "box |" marker after each end. That places the delegate's box
          // lines between update ends in the one record.
          delegate.add("box |");
          break;
      }
    }
    std::string reports;
    // Only lines starting "box " are kept, and substr(4) strips that prefix. "box (5, 10, 20,
    // 30)", "box |" becomes "(5, 10, 20, 30) |".
    for (const std::string& line : delegate.linesOf("box "))
      reports += (reports.empty() ? "" : " ") + line.substr(4);
    EXPECT_EQ(reports, c.reports);
  }
}

// The expected record: the size is heard before serverInit, both under one write hold with the
// buffer already 800x600, and no hold remains on return. The buffer is 800*600*4 = 1920000 bytes.
TEST_F(ViewerTest, ServerInitResizesUnderTheWriteSideAndTellsTheSizeFirst) {
  serverInit(800, 600);
  EXPECT_EQ(delegate.lines(), std::vector<std::string>({"desktopResize 800x600",
                                                        "  held 1, buffer 800x600",
                                                        "serverInit 800x600 desk 16",
                                                        "  held 1, buffer 800x600"}));
  EXPECT_EQ(buffer->writeHolds(), 0);
  EXPECT_EQ(buffer->getSize(), 800u * 600u * 4u);

  // Records 0 to 3 come from serverInit and a draw adds none, so the resize is record 4 and its
  // state line record 5.
  draw({1, 1, 5, 5}, 2, 2);
  cb.desktopResizeCallback(handle(), context(), 1024, 768);
  updateEnd();
  EXPECT_EQ(delegate.linesOf("desktopResize").back(), "desktopResize 1024x768");
  EXPECT_EQ(delegate.lines().at(5), "  held 1, buffer 1024x768");
  EXPECT_EQ(delegate.linesOf("box"), std::vector<std::string>({"box (1, 1, 5, 5)"}))
      << "a resize leaves the box alone";
  EXPECT_EQ(buffer->writeHolds(), 0);
}

// Both oversized calls must throw util::Exception with the delegate silent, the buffer still 64x48
// (64*48*4 bytes) and no hold left.
TEST_F(ViewerTest, ARefusedDesktopSizeEndsTheCallbackAndChangesNothing) {
  serverInit(64, 48);
  const std::vector<std::string> before = delegate.lines();
  const QovPixelFormat server = kFormat32;
  EXPECT_THROW(cb.serverInitCallback(handle(), context(), 16384, 16384, "big", &server),
               util::Exception);
  EXPECT_THROW(cb.desktopResizeCallback(handle(), context(), 40000, 10), util::Exception);
  EXPECT_EQ(delegate.lines(), before) << "the delegate hears nothing";
  EXPECT_EQ(buffer->getWidth(), 64u);
  EXPECT_EQ(buffer->getSize(), 64u * 48u * 4u);
  EXPECT_EQ(buffer->writeHolds(), 0);
}

TEST_F(ViewerTest, TheBuffersRefusalsReachTheEngine) {
  serverInit(64, 48);
  // Right edge 65 lies past the 64-pixel width, so the lock is refused with util::Assertion.
  const QovRectangle outside = {60, 0, 65, 4};
  // Starts at 5 so the later check shows the failing lock rewrote it to 0.
  int32_t stride = 5;
  EXPECT_THROW(cb.lockRectangleExCallback(handle(), context(), &outside, &stride, 2),
               util::Assertion)
      << "a rectangle outside the picture";

  buffer->failLocks = true;
  const QovRectangle inside = {1, 1, 5, 5};
  // A buffer that returns null makes the trampoline log an error to stderr and hand null back
  // instead of throwing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(cb.lockRectangleExCallback(handle(), context(), &inside, &stride, 2), nullptr);
  const std::string line = testing::internal::GetCapturedStderr();
  EXPECT_NE(line.find("RedivoRod: Error: Viewer.cpp"), std::string::npos) << line;
  EXPECT_NE(line.find(": buffer"), std::string::npos) << line;
  EXPECT_EQ(stride, 0);

  // Neither refused rectangle was unlocked, so the update end has no box to report.
  updateEnd();
  EXPECT_TRUE(delegate.linesOf("box").empty()) << "refused rectangles are not in the box";
}

TEST_F(ViewerTest, TrampolinesRefuseMissingPointersBeforeTheDelegateHearsAnything) {
  serverInit(64, 48);
  const std::vector<std::string> before = delegate.lines();
  const QovRectangle area = {0, 0, 1, 1};
  int32_t stride = 0;
  uint8_t pixel = 0;
  const QovPixelFormat format = kFormat32;
  const QovViewerCursor cursor{};
  // Each case passes a null pointer, or a length or count that does not match its pointer. All
  // must throw util::Assertion before the delegate records anything or the write side is taken.
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const QovViewer h = handle();
  void* const c = context();
  const Case cases[] = {
      {"error, no context", [&] { cb.errorCallback(h, nullptr, 12, nullptr); }},
      {"serverInit, no context", [&] { cb.serverInitCallback(h, nullptr, 4, 4, "d", &format); }},
      {"serverInit, no format", [&] { cb.serverInitCallback(h, c, 4, 4, "d", nullptr); }},
      {"desktopResize, no context", [&] { cb.desktopResizeCallback(h, nullptr, 4, 4); }},
      {"log, no context", [&] { cb.logCallback(h, nullptr, "c", 1, "m"); }},
      {"progress, no context", [&] { cb.sessionProgressCallback(h, nullptr, 1); }},
      {"cut text, no context", [&] { cb.serverCutTextCallback(h, nullptr, "a", 1); }},
      {"cut text (null, 5)", [&] { cb.serverCutTextCallback(h, c, nullptr, 5); }},
      {"cut text of length -1", [&] { cb.serverCutTextCallback(h, c, "abc", -1); }},
      {"update end, a count without rectangles",
       [&] { cb.frameBufferUpdateEndCallback(h, c, nullptr, 2); }},
      {"credentials, no context", [&] { cb.credentialsCallback(h, nullptr, 1, 1); }},
      {"passphrase, no context",
       [&] { cb.asynchronousValidatePasswordCallback(h, nullptr, "p"); }},
      {"lock, no context", [&] { cb.lockRectangleExCallback(h, nullptr, &area, &stride, 2); }},
      {"lock, no rectangle", [&] { cb.lockRectangleExCallback(h, c, nullptr, &stride, 2); }},
      {"lock, no stride", [&] { cb.lockRectangleExCallback(h, c, &area, nullptr, 2); }},
      {"unlock, no context", [&] { cb.unlockRectangleExCallback(h, nullptr, &area, &pixel, 2); }},
      {"unlock, no rectangle", [&] { cb.unlockRectangleExCallback(h, c, nullptr, &pixel, 2); }},
      {"unlock, no pixels", [&] { cb.unlockRectangleExCallback(h, c, &area, nullptr, 2); }},
      {"thread started, no context", [&] { cb.threadStartedCallback(h, nullptr); }},
      {"identity, no context", [&] { cb.asynchronousVerifyServerIdentityCallback(h, nullptr); }},
      {"performance, no context", [&] { cb.performanceResultCallback(h, nullptr, "1,2"); }},
      {"cursor, no context", [&] { cb.cursorUpdateCallback(h, nullptr, &cursor); }},
      {"cursor, no record", [&] { cb.cursorUpdateCallback(h, c, nullptr); }},
      {"extension enabled, no extension",
       [&] { Viewer::extensionEnabledCallback(h, c, nullptr, &pixel, 1); }},
      {"extension enabled, no extension context",
       [&] {
         // A non-null value is enough for the extension here, so the missing extension context is
         // what gets refused.
         Viewer::extensionEnabledCallback(h, c, reinterpret_cast<QovExtension>(&pixel), nullptr, 1);
       }},
      {"extension message of length 0",
       [&] {
         // Every pointer is non-null, so only the zero length is left to refuse.
         Viewer::extensionMessageReceivedCallback(h, c, reinterpret_cast<QovExtension>(&pixel),
                                                  &pixel, &pixel, 0);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_THROW(k.call(), util::Assertion);
  }
  EXPECT_EQ(delegate.lines(), before);
  EXPECT_EQ(buffer->writeHolds(), 0);
}

// No serverInit is needed, because none of these callbacks touches the frame buffer.
TEST_F(ViewerTest, TrampolinesConvertWhatTheEngineHandsOver) {
  cb.credentialsCallback(handle(), context(), 0, 7);
  cb.credentialsCallback(handle(), context(), 7, 0);
  cb.serverCutTextCallback(handle(), context(), nullptr, 0);
  cb.serverCutTextCallback(handle(), context(), "abc\0de", 5);
  cb.logCallback(handle(), context(), "Viewer", 30, "hello");
  cb.logCallback(handle(), context(), nullptr, 10, nullptr);
  cb.sessionProgressCallback(handle(), context(), 0xF000);
  cb.errorCallback(handle(), context(), QovViewerErrorConnectionClosed, nullptr);
  // The expected conversions: a nonzero credentials flag becomes true, and null text with length 0
  // becomes an empty string. Length 5 of "abc\0de" keeps the embedded zero and drops 'e', making
  // "cutText 5 " (10 bytes) plus 5, so 15. Null category and message become empty strings. 0xF000
  // is 61440, and ConnectionClosed is reported as 12.
  EXPECT_EQ(delegate.lines(),
            std::vector<std::string>({"credentials false true", "credentials true false",
                                      "cutText 0 ", std::string("cutText 5 abc\0d", 15),
                                      "log Viewer 30 hello", "log  10 ", "progress 61440",
                                      "error 12"}));
}

// The defaults refuse at once, from inside the question's callback, on the
// engine's viewer thread.
TEST(ViewerDelegateTest, TheDefaultsRefuseBothQuestionsAtOnceOnTheViewerThread) {
  // Each case scripts a session that asks one question and then ends. The plain ViewerDelegate
  // must answer it, and the session must end with that question's error.
  struct Case {
    const char* name;
    ScriptStep question;
    const char* callback;
    const char* answer;
    QovViewerError ending;
  };
  const Case cases[] = {
      {"server identity", ScriptStep::identity(), "asynchronousVerifyServerIdentity",
       "AsynchronousVerifyServerIdentityResult", QovViewerErrorServerIdentityVerificationFailed},
      {"passphrase", ScriptStep::passphrase("open sesame"), "asynchronousValidatePassword",
       "AsynchronousValidatePasswordResult", QovViewerErrorAuthenticationFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine engine(FakeEngine::Mode::Faithful);
    engine.setProperty(QovViewerPropertySecurityType, 13);
    engine.setScript({ScriptStep::threadStarted(), c.question, ScriptStep::error(0)});
    ViewerSDK sdk(&FakeEngine::initialize);
    viewer::ViewerDelegate defaults;
    std::shared_ptr<Viewer> v =
        sdk.viewerCreate(std::make_shared<viewer::ViewerNativeFrameBuffer>(kFormat32), &defaults);
    ASSERT_EQ(v->processCommandString("qovcmd:v=1;t=PIPE;a=x"), QovViewerErrorNone);
    ASSERT_TRUE(engine.lastViewer()->waitUntilEnded());
    EXPECT_EQ(engine.lastViewer()->reportedErrors(), std::vector<QovViewerError>({c.ending}));

    // asked starts at calls.size() to mean "not found". The loop keeps the last matching callback.
    const std::vector<EngineCall> calls = engine.calls();
    size_t asked = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].kind == EngineCall::Callback && calls[i].name == c.callback) asked = i;
    ASSERT_LT(asked, calls.size());
    // Ensures calls[asked + 2] exists before it is read.
    ASSERT_LT(asked + 2, calls.size());
    EXPECT_EQ(calls[asked + 1].kind, EngineCall::CallbackReturn);
    // The expected record is the callback, its return, then the answer with argument 0. The
    // answer's caller must match the callback's, meaning the same thread.
    const EngineCall& answer = calls[asked + 2];
    EXPECT_EQ(answer.name, c.answer) << "the first thing after the callback";
    EXPECT_EQ(answer.args, "0");
    EXPECT_EQ(answer.caller, calls[asked].caller) << "made on the viewer thread";
  }
}

// Destroying resets the engine viewer and waits for its thread; the error
// callback that ends the connection meanwhile finds the Viewer whole.
TEST(ViewerLifeTest, ACallbackDuringDestructionFindsTheViewerWhole) {
  // Inside error, checks that the handle is set and the frame buffer is still there with the width
  // 32 given by the scripted serverInit.
  class Watching : public RecordingDelegate {
   public:
    int32_t error(Viewer& v, QovViewerError e) override {
      const std::shared_ptr<viewer::ViewerFrameBuffer> frame = v.getFrameBuffer();
      add("whole " + std::to_string(v.getQovViewer() != nullptr && frame != nullptr &&
                                    frame->getWidth() == 32));
      return RecordingDelegate::error(v, e);
    }
  };
  FakeEngine engine(FakeEngine::Mode::Faithful);
  engine.setScript({ScriptStep::threadStarted(),
                    ScriptStep::serverInit(32, 16, "desk", kFormat32)});
  ViewerSDK sdk(&FakeEngine::initialize);
  Watching delegate;
  // Watches the buffer's lifetime without keeping it alive.
  std::weak_ptr<viewer::ViewerFrameBuffer> frame;
  {
    auto buffer = std::make_shared<viewer::ViewerNativeFrameBuffer>(kFormat32);
    frame = buffer;
    std::shared_ptr<Viewer> v = sdk.viewerCreate(buffer, &delegate);
    // From here the Viewer holds the only strong reference to the buffer.
    buffer.reset();
    ASSERT_EQ(v->processCommandString("qovcmd:v=1;t=PIPE;a=x"), QovViewerErrorNone);
    // Waits until serverInit has run, so the buffer is 32 pixels wide when error checks it.
    ASSERT_TRUE(delegate.waitForLine("serverInit"));
    // Destroying the Viewer makes the engine end the connection. The error callback runs during
    // this reset and must record exactly one "whole 1", with "error 11" as the final line.
    v.reset();
  }
  EXPECT_EQ(delegate.lines().back(), "error 11");
  EXPECT_EQ(delegate.linesOf("whole"), std::vector<std::string>({"whole 1"}));
  // The engine must hold no viewer afterwards, and Destroy must be the last engine call.
  EXPECT_TRUE(frame.expired()) << "the buffer goes with the Viewer";
  EXPECT_TRUE(engine.viewers().empty());
  EXPECT_EQ(engine.callNames().back(), "Destroy");
}

}  // namespace

}  // namespace viewer_test
