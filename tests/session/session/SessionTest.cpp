// The session object on the fake engine, with its own task executor as the
// session thread and the stand-in platform's loop (run by the test thread)
// as the browser's main thread; no session manager.
#include "session/object/Session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordingSessionDelegate.h"
#include "sdk/Viewer.h"
#include "sdk/ViewerSDK.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "session/SessionCommandStringProvider.h"
#include "session/SessionKeyProvider.h"
#include "session/SessionMetaDataProvider.h"
#include "support/plat/StderrCapture.h"
#include "support/pp/PluginHost.h"
#include "support/sdk/FakeEngine.h"
#include "support/thread/ArgumentTasks.h"
#include "support/thread/Latch.h"
#include "thread/Limits.h"
#include "thread/task/TaskExecutor.h"
#include "util/Assertion.h"

namespace {

using support::FakeEngine;
using support::ScriptStep;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using viewer::Session;
using viewer::SessionDelegate;
using viewer::SessionTaskArgument;

// The session handle; it shows up as the 7 in every heard line, such as added 7 !.
constexpr int kHandle = 7;
// Fields in order are bits per pixel, depth, big endian, true colour, the three maxima and the
// three shifts, as the fake engine's rendering 32/24 le tc 255,255,255 16,8,0 shows.
const QovPixelFormat kFormat32 = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
const QovPixelFormat kFormat8 = {8, 8, 0, 1, 7, 7, 3, 5, 2, 0};
// True colour is 0 here; used as a buffer format it makes the viewer fail to be created, with
// error 27.
const QovPixelFormat kColourMap = {8, 8, 0, 0, 0, 0, 0, 0, 0, 0};
// Returned for every handle; these tests only check that ProcessCommandString is called, not what
// it receives.
constexpr char kCommandString[] = "qovcmd:t=1;a=AQIDBA;p=5900";

class CommandStrings : public viewer::SessionCommandStringProvider {
 public:
  std::string getCommandString(int) override { return kCommandString; }
};

class Keys : public viewer::SessionKeyProvider {
 public:
  // A key is always present, so a start with this provider passes 0a1b to the engine as the
  // RSAKeys parameter.
  bool hasKey(const viewer::WeakSessionManager&, int) override { return true; }
  util::WipedString getKey(const viewer::WeakSessionManager&, int) override { return "0a1b"; }
  void setKey(const viewer::WeakSessionManager&, int, const util::WipedString&) override {}
};

class MetaData : public viewer::SessionMetaDataProvider {
 public:
  // Fixed answers that let the getters test tell the provider's answers from the session's own
  // credentials.
  bool hasUsername(const viewer::WeakSessionManager&, int) override { return true; }
  std::string getUsername(const viewer::WeakSessionManager&, int) override { return "stored"; }
  void setUsername(const viewer::WeakSessionManager&, int, const std::string&) override {}
  bool hasPassword(const viewer::WeakSessionManager&, int) override { return true; }
  util::WipedString getPassword(const viewer::WeakSessionManager&, int) override {
    return "kept";
  }
  void setPassword(const viewer::WeakSessionManager&, int, const util::WipedString&) override {}
  bool hasSessionKey(const viewer::WeakSessionManager&, int) override { return false; }
  std::string getSessionKey(const viewer::WeakSessionManager&, int) override { return ""; }
  void setSessionKey(const viewer::WeakSessionManager&, int, const std::string&) override {}
  bool hasServerIdentity(const viewer::WeakSessionManager&, int, const std::string&) override {
    return false;
  }
};

std::shared_ptr<viewer::ViewerNativeFrameBuffer> frameBuffer(uint16_t width, uint16_t height,
                                                             const QovPixelFormat& format =
                                                                 kFormat32) {
  // A width of 0 leaves the buffer unsized, for tests in which the engine's serverInit must set
  // the size.
  auto buffer = std::make_shared<viewer::ViewerNativeFrameBuffer>(format);
  if (width > 0) buffer->resize(width, height);
  return buffer;
}

// One session with its executor (the session thread), the fake engine and
// the browser's loop. Stops the session at the end unless the test did.
class Rig {
 public:
  // Members are built in declaration order, so the engine, the SDK and the executor exist before
  // the session is made with pointers to them; the session gets no manager.
  explicit Rig(FakeEngine::Mode mode = FakeEngine::Mode::Direct,
               std::uint32_t capacity = thread::kSessionTaskQueueCapacity)
      : engine(mode), sdk(&FakeEngine::initialize), executor(capacity) {
    session = Session::create(kHandle, &executor, tearDown, &sdk, viewer::WeakSessionManager());
    executor.start();
    executor.runTaskAndWait(support::SetArgumentTask<SessionTaskArgument>(session));
    // setup runs on the session thread before any test code, like every later call made through
    // on.
    on([](Session& s) { s.setup(); });
  }

  ~Rig() { stop(); }

  // Runs `body` on the session thread and waits for it (and for everything
  // queued before it).
  void on(const std::function<void(Session&)>& body) {
    // The body gets the session through the pointer taken here, not through the executor's
    // argument, and runTaskAndWait keeps everything the caller captured alive until it has run.
    Session* s = session.get();
    executor.runTaskAndWait(support::BodyTask<SessionTaskArgument>([&](SessionTaskArgument&) {
      body(*s);
    }));
  }
  // Waits until what is queued now has run.
  void settle() { on([](Session&) {}); }

  // Read on the session thread, after everything already queued there has run.
  viewer::SessionState state() {
    viewer::SessionState got = viewer::StateIdle;
    on([&](Session& s) { got = s.getState(); });
    return got;
  }

  // A delegate answering `thread`, added as every kind given by `add`.
  std::shared_ptr<support::RecordingSessionDelegate> delegate(
      SessionDelegate::CallbackThread thread = SessionDelegate::SessionThread) {
    // All delegates write into the one shared record, so heard gives a single ordered history;
    // keeping them here makes them live as long as the rig.
    auto d = std::make_shared<support::RecordingSessionDelegate>(record, thread);
    delegates.push_back(d);
    return d;
  }

  // The session with a frame buffer, a command-string provider and started.
  void startWithViewer(bool withKeys = false) {
    // Buffer and providers are set before start, because start without a buffer only reaches
    // StateIncomplete.
    on([&](Session& s) {
      s.setFrameBuffer(buffer);
      s.setProvider(std::weak_ptr<viewer::SessionCommandStringProvider>(commandStrings));
      if (withKeys) s.setProvider(std::weak_ptr<viewer::SessionKeyProvider>(keys));
      s.start();
    });
    // Lets the connection tasks that start queued run before the test goes on.
    settle();
  }

  // The session's stop, run on its thread as the manager's stop does; then
  // the thread is joined.
  void stop() {
    // The flag makes a second call, from the destructor after a test's own stop, do nothing.
    if (stopped) return;
    stopped = true;
    // The test's reference goes first, so the executor's argument is the last owner when the
    // session's stop runs.
    session.reset();
    executor.runTaskPtr(std::make_shared<support::BodyTask<SessionTaskArgument>>(
                            [](SessionTaskArgument& s) {
                              if (s) s->stop();
                            }),
                        thread::kNoLimit);
    // join returns only because the session's stop ends the executor's thread.
    executor.join();
  }

  std::vector<std::string> heard() { return support::heardCalls(record); }

  // Holds the session thread until `gate` opens; returns once it is held.
  void hold(support::Latch& gate) {
    // Shared ownership keeps the latch alive for the queued body; waiting on it means the runner
    // is inside the body, so every later task queues behind the gate.
    auto entered = std::make_shared<support::Latch>();
    executor.runTaskPtr(std::make_shared<support::BodyTask<SessionTaskArgument>>(
                            [entered, &gate](SessionTaskArgument&) {
                              entered->open();
                              gate.wait();
                            }),
                        thread::kNoLimit);
    entered->wait();
  }

  support::PluginHost host;
  FakeEngine engine;
  viewer::ViewerSDK sdk;
  viewer::SessionTaskExecutor executor;
  // Handed to the session at creation; a test checks it is ready once stop has finished.
  const std::shared_ptr<thread::Future<void>> tearDown =
      std::make_shared<thread::Future<void>>(thread::Mutex(), thread::ConditionVariable());
  std::shared_ptr<Session> session;
  support::HeardRecord record;
  std::vector<std::shared_ptr<support::RecordingSessionDelegate>> delegates;
  std::shared_ptr<viewer::ViewerNativeFrameBuffer> buffer = frameBuffer(640, 480);
  std::shared_ptr<CommandStrings> commandStrings = std::make_shared<CommandStrings>();
  std::shared_ptr<Keys> keys = std::make_shared<Keys>();
  bool stopped = false;
};

template <class D>
std::weak_ptr<D> as(const std::shared_ptr<support::RecordingSessionDelegate>& d) {
  return std::weak_ptr<D>(std::static_pointer_cast<D>(d));
}

// ---- Registration ----

TEST(SessionRegistration, TwiceMeansTwoCallsAndOneRemovalMeansNone) {
  Rig rig;
  auto d = rig.delegate();
  rig.on([&](Session& s) {
    // Added twice, it holds two entries and hears each log twice; one removal takes both away, so
    // the second log is heard by nobody.
    s.addDelegate(as<viewer::SessionLogDelegate>(d));
    s.addDelegate(as<viewer::SessionLogDelegate>(d));
    s.sessionLog("c", 1, "first");
    s.removeDelegate(as<viewer::SessionLogDelegate>(d));
    s.sessionLog("c", 1, "second");
  });
  EXPECT_THAT(rig.heard(), ElementsAre("added 7 !", "added 7 !", "log 7 ! c|1|first",
                                       "log 7 ! c|1|first"));
}

// Counts the blocks it hands out, so a test can see a control block freed
// once no weak pointer refers to it any more.
template <class T>
struct CountingAllocator {
  using value_type = T;
  // live counts outstanding allocations. With allocate_shared the object and its control block
  // share one allocation, so the count drops to 0 only when the last weak pointer goes.
  explicit CountingAllocator(std::shared_ptr<std::atomic<int>> live) : live(std::move(live)) {}
  template <class U>
  CountingAllocator(const CountingAllocator<U>& other) : live(other.live) {}  // NOLINT
  T* allocate(std::size_t n) {
    ++*live;
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    --*live;
    std::allocator<T>().deallocate(p, n);
  }
  // Allocators compare equal when they share a counter, so memory from one may be freed by
  // another.
  template <class U>
  bool operator==(const CountingAllocator<U>& other) const {
    return live == other.live;
  }
  template <class U>
  bool operator!=(const CountingAllocator<U>& other) const {
    return live != other.live;
  }
  std::shared_ptr<std::atomic<int>> live;
};

TEST(SessionRegistration, RemovingAnyDelegatePurgesTheEntriesOfDelegatesThatHaveGone) {
  Rig rig;
  auto live = std::make_shared<std::atomic<int>>(0);
  auto gone = std::allocate_shared<support::RecordingSessionDelegate>(
      CountingAllocator<support::RecordingSessionDelegate>(live), rig.record,
      SessionDelegate::SessionThread);
  auto neverAdded = rig.delegate();
  // The session stores a weak pointer to gone, which keeps its single allocation alive after the
  // object is destroyed.
  rig.on([&](Session& s) { s.addDelegate(as<viewer::SessionClipboardDelegate>(gone)); });
  gone.reset();
  EXPECT_EQ(live->load(), 1);  // the session's entry keeps the block
  rig.on([&](Session& s) {
    s.serverCutText("nobody");
    // Removing a delegate that was never added must still drop the entry whose object has gone,
    // freeing the block.
    s.removeDelegate(as<viewer::SessionClipboardDelegate>(neverAdded));
  });
  EXPECT_EQ(live->load(), 0);
  // Only gone's own added line is heard: the expired entry got no clipboard text.
  EXPECT_THAT(rig.heard(), ElementsAre("added 7 !"));
}

TEST(SessionRegistration, AStateDelegateHearsTheStateItWasAddedIn) {
  Rig rig;
  auto d = rig.delegate();
  rig.on([&](Session& s) {
    // The state is set before the delegate exists, so the state it hears can only come from being
    // added.
    s.setState(viewer::StateConnecting);
    s.addDelegate(as<viewer::SessionStateDelegate>(d));
  });
  // Lets anything the add queued run before the record is read.
  rig.settle();
  EXPECT_THAT(rig.heard(), ElementsAre("added 7 !", "state 7 ! 6"));
}

TEST(SessionRegistration, AFrameBufferDelegateHearsTheBufferSize) {
  Rig rig;
  auto before = rig.delegate();
  rig.on([&](Session& s) {
    // Added with no buffer set, this delegate hears only its added line.
    s.addDelegate(as<viewer::SessionFrameBufferDelegate>(before));  // no buffer yet
    s.setFrameBuffer(frameBuffer(640, 480));
    // Added after a 640x480 buffer exists, this delegate hears the size as well.
    s.addDelegate(as<viewer::SessionFrameBufferDelegate>(rig.delegate()));
  });
  EXPECT_THAT(rig.heard(), ElementsAre("added 7 !", "added 7 !", "size 7 ! 640x480"));
}

TEST(SessionRegistration, SessionThreadDelegatesHearBeforeSetStateReturnsMainThreadOnesAfterAPump) {
  Rig rig;
  // Both delegates hear the state change as a log line; only the callback thread they ask for
  // differs.
  auto inline_ = rig.delegate(SessionDelegate::SessionThread);
  auto posted = rig.delegate(SessionDelegate::MainThread);
  std::vector<std::string> heardInside;
  rig.on([&](Session& s) {
    s.addDelegate(as<viewer::SessionLogDelegate>(inline_));
    s.addDelegate(as<viewer::SessionLogDelegate>(posted));
    s.setState(viewer::StateIncomplete);
    // Read inside the session task, so it shows what was heard before setState returned.
    heardInside = rig.heard();
  });
  EXPECT_THAT(heardInside,
              ElementsAre("added 7 !", "log 7 ! Session State Change|0|StateIdle -> StateIncomplete"));
  // Pumping the main loop delivers the posted delegate's added line and log line, in that order,
  // after both of the inline delegate's lines.
  rig.host.drain();
  EXPECT_THAT(rig.heard(), ElementsAre("added 7 !",
                                       "log 7 ! Session State Change|0|StateIdle -> StateIncomplete",
                                       "added 7 !",
                                       "log 7 ! Session State Change|0|StateIdle -> StateIncomplete"));
  // Entry 2 is the posted delegate's added line, which ran on the test thread because that thread
  // pumps the loop.
  EXPECT_EQ(rig.record.read()[2].thread, std::this_thread::get_id());
}

// ---- Getters ----

TEST(SessionGetters, AnswerFromTheEngineTheSessionAndTheMetaDataProvider) {
  struct Case {
    int32_t securityType;
    unsigned int bits;
  };
  // Each security type and the encryption bits the session must give for it; 4294967295 is also
  // the answer before a viewer exists.
  const Case cases[] = {{1, 0},   {2, 0},   {5, 128},   {6, 0},         {13, 128},
                        {14, 0},  {129, 256}, {130, 0}, {99, 4294967295u}};
  Rig rig;
  auto metaData = std::make_shared<MetaData>();
  // No viewer yet: the neutral answers.
  rig.on([&](Session& s) {
    EXPECT_EQ(s.getProperty(7), 0);
    EXPECT_EQ(s.getPropertyString(19), "");
    EXPECT_EQ(s.getEncryptionBits(), 4294967295u);
    EXPECT_EQ(s.getEncoding(), "");
    EXPECT_EQ(s.getUsername(), "");
    s.setProvider(std::weak_ptr<viewer::SessionMetaDataProvider>(metaData));
    EXPECT_EQ(s.getUsername(), "stored");
    EXPECT_EQ(s.getPassword().str(), "kept");
  });
  rig.startWithViewer();
  for (const Case& c : cases) {
    // The fake engine's property 7 is what getEncryptionBits turns into bits, so each case sets it
    // before reading.
    rig.engine.setProperty(7, c.securityType);
    rig.on([&](Session& s) { EXPECT_EQ(s.getEncryptionBits(), c.bits) << c.securityType; });
  }
  rig.engine.setProperty(8, 16);  // ZRLE
  rig.on([&](Session& s) {
    EXPECT_EQ(s.getEncoding(), "ZRLE");
    // The first answer, even empty, replaces the provider's.
    s.setState(viewer::StateAuthenticationQuery);
    // Empty strings still count as an answer once the session is asked for credentials, so they
    // replace the provider's; hasPassword then reads false.
    s.setCredentials("", "", true, false);
    EXPECT_EQ(s.getUsername(), "");
    EXPECT_EQ(s.getPassword().str(), "");
    EXPECT_TRUE(s.hasUsername());
    EXPECT_FALSE(s.hasPassword());
  });
}

// ---- Commands ----

TEST(SessionCommands, ForwardToTheEngine) {
  struct Case {
    const char* name;
    std::function<void(Session&)> call;
    std::vector<std::string> engineCalls;  // "<entry>(<args>)"
  };
  const std::string f32 = "32/24 le tc 255,255,255 16,8,0";
  const std::string f8 = "8/8 le tc 7,7,3 5,2,0";
  // Flags select key events: 1 gives a press, 2 a release, 3 a press then a release, and 0 or 4
  // nothing. A character is sent only when it has a keysym, 0x41 giving 65, and 0x4E00 sends
  // nothing.
  const Case cases[] = {
      {"key flags 0", [](Session& s) { s.sendKeyEvent(0x61, 0); }, {}},
      {"key flags 1", [](Session& s) { s.sendKeyEvent(0x61, 1); }, {"SendKeyEvent(1, 97)"}},
      {"key flags 2", [](Session& s) { s.sendKeyEvent(0x61, 2); }, {"SendKeyEvent(0, 97)"}},
      {"key flags 3",
       [](Session& s) { s.sendKeyEvent(0x61, 3); },
       {"SendKeyEvent(1, 97)", "SendKeyEvent(0, 97)"}},
      {"key flags 4", [](Session& s) { s.sendKeyEvent(0x61, 4); }, {}},
      {"character with keysym",
       [](Session& s) { s.sendCharacter(0x41, 3); },
       {"SendKeyEvent(1, 65)", "SendKeyEvent(0, 65)"}},
      {"character without keysym", [](Session& s) { s.sendCharacter(0x4E00, 3); }, {}},
      {"pointer", [](Session& s) { s.sendPointerEvent(5, 10, 20); }, {"SendPointerEvent(5, 10, 20)"}},
      {"clipboard", [](Session& s) { s.sendClipboardText("hi"); }, {"SendClientCutText(hi, 2)"}},
      {"display updates", [](Session& s) { s.enableDisplayUpdates(false); },
       {"EnableDisplayUpdates(0)"}},
      {"pixel format while preparing",
       [](Session& s) { s.setPixelFormat(kFormat32); },
       {"SetPixelFormat(" + f32 + ")"}},
      {"32-bit format connected to an 8-bit server",
       [](Session& s) {
         // Once connected, a requested format is not sent as asked: the server's 8-bit format from
         // serverInit goes out instead, here f8 for a 32-bit request.
         s.setState(viewer::StateConnected);
         s.setPixelFormat(kFormat32);
       },
       {"SetPixelFormat(" + f8 + ")"}},
      {"8-bit format connected to an 8-bit server",
       [](Session& s) {
         s.setState(viewer::StateConnected);
         s.setPixelFormat(kFormat8);
       },
       {"SetPixelFormat(" + f8 + ")"}},
  };
  // A fresh rig for each case, with serverInit on the session thread giving an 8-bit server
  // format.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.startWithViewer();
    rig.on([&](Session& s) { s.serverInit(640, 480, "desk", kFormat8); });
    // Only calls made by this case are kept, and GetProperty and UnicodeToKeysym queries are
    // filtered out.
    const size_t before = rig.engine.calls().size();
    rig.on(c.call);
    std::vector<std::string> got;
    const auto all = rig.engine.calls();
    for (size_t i = before; i < all.size(); ++i) {
      if (all[i].kind != support::EngineCall::Entry || all[i].name == "GetProperty" ||
          all[i].name == "UnicodeToKeysym") {
        continue;
      }
      got.push_back(all[i].name + "(" + all[i].args + ")");
    }
    EXPECT_THAT(got, ElementsAreArray(c.engineCalls));
  }
}

TEST(SessionCommands, WithoutAViewerDoNothingAndKeepTheirSettings) {
  Rig rig;
  // Without a viewer every command is dropped, but setting a parameter twice keeps only the later
  // value and the pixel format is kept for the start.
  rig.on([](Session& s) {
    s.sendKeyEvent(0x61, 3);
    s.sendCharacter(0x41, 3);
    s.sendPointerEvent(1, 2, 3);
    s.sendClipboardText("x");
    s.enableDisplayUpdates(true);
    s.setPixelFormat(kFormat8);
    s.setParameter("b", "1");
    s.setParameter("b", "2");
  });
  EXPECT_TRUE(rig.engine.callsOf("SendKeyEvent").empty());
  EXPECT_TRUE(rig.engine.callsOf("SetPixelFormat").empty());
  rig.startWithViewer();
  // One SetParameter with b, 2 shows the kept setting was applied once, with the later value.
  const auto parameters = rig.engine.callsOf("SetParameter");
  ASSERT_EQ(parameters.size(), 1u);
  EXPECT_EQ(parameters[0].args, "b, 2");
  ASSERT_EQ(rig.engine.callsOf("SetPixelFormat").size(), 1u);
  // With a viewer present, each new parameter goes to the engine at once.
  rig.on([](Session& s) { s.setParameter("c", "3"); });  // straight to the engine now
  EXPECT_EQ(rig.engine.callsOf("SetParameter").size(), 2u);
}

// ---- beginConnection and start ----

QovBearer* noBearer(const char*, void*, QovBearerInterface*, size_t,
                    const QovBearerSupportingAPI*, size_t) {
  // Never used to make a bearer here; it exists so each name reaches RegisterBearer.
  return nullptr;
}

// Fails with 23, which the failing-step test expects as the session's error.
QovViewerError refuseNativeContext(QovViewer, void*) { return 23; }
// The fake engine fills the function table first, then only native-context setting is swapped, so
// every other step still succeeds.
QovViewerError initializeRefusingNativeContext(QovViewerSDK* sdk, size_t size) {
  const QovViewerError result = FakeEngine::initialize(sdk, size);
  sdk->QovViewerSetNativeContext = refuseNativeContext;
  return result;
}

TEST(SessionConnection, BeginConnectionConfiguresTheViewerInOrderThenQueuesTheConnection) {
  Rig rig;
  int context = 0;
  auto d = rig.delegate();
  // Set before start, so SetNativeContext follows Create in the engine calls.
  rig.session->setNativeContext(&context);
  rig.on([&](Session& s) {
    s.addDelegate(as<viewer::SessionStateDelegate>(d));
    // Set b before a; the expected order shows parameters go out sorted by name, a then b.
    s.setParameter("b", "2");
    s.setParameter("a", "1");
    s.setPixelFormat(kFormat32);
    s.registerBearer("NACL_TCP", noBearer);
    s.registerBearer("PIPE", noBearer);
  });
  // With keys, so beginConnection also sends the key provider's key as RSAKeys.
  rig.startWithViewer(true);
  std::vector<std::string> got;
  for (const support::EngineCall& call : rig.engine.calls()) {
    if (call.kind != support::EngineCall::Entry) continue;
    if (call.name == "SetParameter" || call.name == "RegisterBearer" ||
        call.name == "SetSecurityTypes") {
      got.push_back(call.name + "(" + call.args + ")");
    } else if (call.name == "Create" || call.name == "SetNativeContext" ||
               call.name == "SetPixelFormat" || call.name == "ProcessCommandString") {
      got.push_back(call.name);
    }
  }
  // Create, native context, parameters, pixel format, security types, bearers in registration
  // order, the key, and the command string last.
  EXPECT_THAT(got, ElementsAre("Create", "SetNativeContext", "SetParameter(a, 1)",
                               "SetParameter(b, 2)", "SetPixelFormat",
                               "SetSecurityTypes(129 5 13 130 6 14 2 1, 8)",
                               "RegisterBearer(NACL_TCP)", "RegisterBearer(PIPE)",
                               "SetParameter(RSAKeys, 0a1b)", "ProcessCommandString"));
  // The queued connection: 2, the key, then 3, 4, 5 and 6.
  EXPECT_THAT(rig.heard(), ElementsAre("added 7 !", "state 7 ! 0", "state 7 ! 2", "state 7 ! 3",
                                       "state 7 ! 4", "state 7 ! 5", "state 7 ! 6"));
}

TEST(SessionConnection, StartBeforeTheBufferIsIncompleteAndTheBufferThenStartsIt) {
  // Start with a command-string provider but no buffer: the session waits, with no viewer created.
  Rig rig;
  rig.on([&](Session& s) {
    s.setProvider(std::weak_ptr<viewer::SessionCommandStringProvider>(rig.commandStrings));
    s.start();
  });
  EXPECT_EQ(rig.state(), viewer::StateIncomplete);
  EXPECT_TRUE(rig.engine.callsOf("Create").empty());
  // The buffer arriving is what starts the connection: one viewer is created and the state moves
  // on.
  rig.on([&](Session& s) { s.setFrameBuffer(rig.buffer); });
  EXPECT_EQ(rig.state(), viewer::StatePreparingSecurity);
  EXPECT_EQ(rig.engine.callsOf("Create").size(), 1u);
  // Connecting began: another buffer makes no second viewer.
  rig.on([&](Session& s) { s.setFrameBuffer(frameBuffer(320, 200)); });
  EXPECT_EQ(rig.engine.callsOf("Create").size(), 1u);
  EXPECT_EQ(rig.state(), viewer::StatePreparingSecurity);
}

TEST(SessionConnection, AFailingStepEndsInStateErrorWithItsCode) {
  struct Case {
    const char* name;
    bool refuseContext;
    QovPixelFormat bufferFormat;
    QovViewerError error;
    const char* line;  // in stderr
  };
  // A refused native context fails with its own code and writes nothing expected; a colour-map
  // buffer fails with 27 and an exception line from beginConnection.
  const Case cases[] = {
      {"refused native context", true, kFormat32, 23, nullptr},
      {"viewer not made", false, kColourMap, 27, "beginConnection: Exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    viewer::ViewerSDK refusing(&initializeRefusingNativeContext);
    // A second session, handle 8, on the rig's executor, so its delegate lines read 8 and the
    // rig's own session is untouched.
    auto session = Session::create(kHandle + 1, &rig.executor, rig.tearDown,
                                   c.refuseContext ? &refusing : &rig.sdk,
                                   viewer::WeakSessionManager());
    int context = 0;
    session->setNativeContext(&context);
    auto d = rig.delegate();
    const std::string err = support::captureStderr([&] {
      rig.on([&](Session&) {
        session->addDelegate(as<viewer::SessionLifecycleDelegate>(d));
        session->setFrameBuffer(frameBuffer(16, 16, c.bufferFormat));
        session->setProvider(std::weak_ptr<viewer::SessionCommandStringProvider>(rig.commandStrings));
        session->start();
        EXPECT_EQ(session->getState(), viewer::StateError);
        EXPECT_EQ(session->getError(), c.error);
      });
    });
    if (c.line) {
      EXPECT_THAT(err, HasSubstr(c.line));
    }
    // A failed start is still heard as started then stopped, once each.
    EXPECT_THAT(rig.heard(), ElementsAre("added 8 !", "started 8 !", "stopped 8 !"));
    // Reset on the session thread so the second session is destroyed there.
    rig.on([&](Session&) { session.reset(); });
  }
}

TEST(SessionConnection, SetCredentialsActsOnlyWhenAsked) {
  struct Case {
    viewer::SessionState state;
    viewer::SessionState after;
    size_t answers;
  };
  // Credentials are sent only in the two authentication states, each giving one
  // AsynchronousCredentialsResult and Authenticating; other states leave the state and the engine
  // alone.
  const Case cases[] = {{viewer::StateAuthenticationReadStore, viewer::StateAuthenticating, 1},
                        {viewer::StateAuthenticationQuery, viewer::StateAuthenticating, 1},
                        {viewer::StateConnecting, viewer::StateConnecting, 0},
                        {viewer::StateConnected, viewer::StateConnected, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Rig rig;
    rig.startWithViewer();
    rig.on([&](Session& s) {
      s.setState(c.state);
      s.setCredentials("ann", "secret", false, false);
    });
    EXPECT_EQ(rig.state(), c.after);
    const auto answers = rig.engine.callsOf("AsynchronousCredentialsResult");
    ASSERT_EQ(answers.size(), c.answers);
    if (c.answers) {
      // The engine receives 0, ann, secret for the false flag, username and password.
      EXPECT_EQ(answers[0].args, "0, ann, secret");
    }
  }
}

// ---- Callbacks ----

TEST(SessionCallbacks, EngineCallbacksReachTheirDelegates) {
  Rig rig;
  auto d = rig.delegate();
  rig.on([&](Session& s) {
    s.addDelegate(as<viewer::SessionLogDelegate>(d));
    s.addDelegate(as<viewer::SessionFrameBufferDelegate>(d));
    s.addDelegate(as<viewer::SessionClipboardDelegate>(d));
    s.addDelegate(as<viewer::SessionCursorDelegate>(d));
    s.addDelegate(as<viewer::SessionLifecycleDelegate>(d));
  });
  // The engine plays these callbacks in order once started; error(0) ends the connection.
  rig.engine.setScript({ScriptStep::threadStarted(),
                        ScriptStep::serverInit(200, 100, "desk", kFormat32),
                        ScriptStep::rectangle({10, 20, 110, 70}, 2, 1),
                        ScriptStep::updateEnd({{10, 20, 110, 70}}),
                        ScriptStep::log("Net", 2, "hello"),
                        ScriptStep::cutText("clip"),
                        ScriptStep::cursor(std::vector<uint8_t>(8, 1), 4, 1, 2, 0, 0),
                        ScriptStep::error(0)});
  // An unsized buffer, so the engine's serverInit sets the size heard as 200x100.
  rig.buffer = frameBuffer(0, 0);
  rig.startWithViewer(true);
  // The viewer thread has ended, but its last callbacks may still be queued as tasks, so settle
  // runs them before reading.
  ASSERT_TRUE(rig.engine.lastViewer()->waitUntilEnded());  // the error callback returned
  rig.settle();
  std::vector<std::string> got;
  for (const std::string& call : rig.heard()) {
    // Every state change is also logged to log delegates, so those lines are skipped to keep the
    // check to the scripted callbacks.
    if (call.rfind("log 7 ! Session State Change", 0) == 0) continue;
    got.push_back(call);
  }
  // The box 10,20 to 110,70 is heard as 10,20,100,50; the end of the connection leaves
  // StateDisconnected and one stopped line.
  EXPECT_THAT(got, ElementsAre("added 7 !", "added 7 !", "added 7 !", "added 7 !", "added 7 !",
                               "started 7 !", "size 7 ! 200x100", "region 7 ! 10,20,100,50",
                               "log 7 ! Net|2|hello", "clipboard 7 ! clip", "cursor 7 ! 1",
                               "stopped 7 !"));
  EXPECT_EQ(rig.state(), viewer::StateDisconnected);
}

TEST(SessionCallbacks, BadBoxesAndCursorsAreRefusedAndNothingIsQueued) {
  Rig rig;
  // A viewer made directly with the session as its callback target, so regionUpdateEnd and
  // cursorUpdate can be called from the test thread.
  std::shared_ptr<viewer::Viewer> viewer = rig.sdk.viewerCreate(rig.buffer, rig.session.get());
  const QovRectangle bad[] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {0, 0, -1, 5},
                              {0, 0, 5, -1}, {6, 0, 5, 5},  {0, 6, 5, 5}};
  support::Latch gate;
  // The session thread is held, so any task these calls queued would still be counted below.
  rig.hold(gate);
  for (const QovRectangle& box : bad) {
    // Every box with a negative corner or with right or bottom before left or top must throw.
    EXPECT_THROW(rig.session->regionUpdateEnd(*viewer, box), util::Assertion);
  }
  EXPECT_THROW(rig.session->cursorUpdate(*viewer, nullptr), util::Assertion);
  // A cursor with a negative stride is refused too, but the test only checks that something is
  // thrown.
  QovViewerCursor negative{};
  negative.width = 2;
  negative.height = 2;
  negative.stride = -8;
  EXPECT_ANY_THROW(rig.session->cursorUpdate(*viewer, &negative));
  // Zero queued tasks: a refused box or cursor queues nothing.
  EXPECT_EQ(rig.executor.getQueuedCount(), 0u);
  gate.open();
  rig.settle();
  viewer.reset();
}

TEST(SessionCallbacks, AQueuedRegionUpdateAbsorbsTheNextOne) {
  Rig rig;
  auto d = rig.delegate();
  rig.on([&](Session& s) { s.addDelegate(as<viewer::SessionFrameBufferDelegate>(d)); });
  std::shared_ptr<viewer::Viewer> viewer = rig.sdk.viewerCreate(rig.buffer, rig.session.get());
  support::Latch gate;
  rig.hold(gate);
  // While the session thread is held, the first update queues a task and the next two are merged
  // into it, so one task is queued.
  rig.session->regionUpdateEnd(*viewer, {10, 10, 20, 20});
  rig.session->regionUpdateEnd(*viewer, {0, 30, 5, 40});
  rig.session->regionUpdateEnd(*viewer, {15, 5, 25, 12});
  EXPECT_EQ(rig.executor.getQueuedCount(), 1u);
  gate.open();
  rig.settle();
  rig.session->regionUpdateEnd(*viewer, {1, 2, 3, 4});  // after the report: a new task
  rig.settle();
  EXPECT_THAT(rig.heard(),
              ElementsAre("added 7 !", "region 7 ! 0,5,25,35", "region 7 ! 1,2,2,2"));
  viewer.reset();
}

// The session thread blocked, then in a faithful call the viewer thread must
// serve, while the viewer thread floods a small queue with updates and log
// lines: nothing deadlocks, the boxes are merged, the dropped lines counted
// and the count written once room returns.
TEST(SessionCallbacks, AFloodFromTheViewerThreadNeverBlocksIt) {
  // Faithful mode and a queue of 4 tasks, so a few blocked tasks fill the queue while the engine
  // keeps producing.
  Rig rig(FakeEngine::Mode::Faithful, 4);
  auto d = rig.delegate();
  rig.on([&](Session& s) {
    s.addDelegate(as<viewer::SessionFrameBufferDelegate>(d));
    s.addDelegate(as<viewer::SessionLogDelegate>(d));
  });
  // Each hold step stops the engine's script until the test releases it.
  support::Script script = {ScriptStep::threadStarted(),
                            ScriptStep::serverInit(64, 48, "desk", kFormat32), ScriptStep::hold()};
  const int kUpdates = 40;
  for (int i = 0; i < kUpdates; ++i) {
    const int16_t x = static_cast<int16_t>(i);
    script.push_back(ScriptStep::rectangle({x, 0, static_cast<int16_t>(x + 1), 1}, 2, 1));
    script.push_back(ScriptStep::updateEnd({{x, 0, static_cast<int16_t>(x + 1), 1}}));
    // Log lines at i = 0, 8, 16, 24 and 32: five flood lines, plus after, six in all.
    if (i % 8 == 0) script.push_back(ScriptStep::log("Flood", 0, std::to_string(i)));
  }
  script.push_back(ScriptStep::hold());
  script.push_back(ScriptStep::log("Flood", 0, "after"));
  script.push_back(ScriptStep::cutText("end"));
  script.push_back(ScriptStep::hold());
  rig.engine.setScript(script);
  rig.buffer = frameBuffer(0, 0);
  support::Latch gate;
  const std::string err = support::captureStderr([&] {
    rig.startWithViewer(true);
    // The session thread is held, a call for the viewer thread waits behind
    // the hold; then the flood starts.
    rig.hold(gate);
    // In faithful mode this key event needs the viewer thread, and it waits behind the hold while
    // the viewer thread floods the queue.
    rig.executor.runTaskPtr(std::make_shared<support::BodyTask<SessionTaskArgument>>(
                                [](SessionTaskArgument& s) { s->sendKeyEvent(0x61, 3); }),
                            thread::kNoLimit);
    ASSERT_TRUE(rig.engine.waitForCalls("threadStarted", 1));
    rig.engine.lastViewer()->release();
    // At least two log lines must be dropped while the session thread is held, and the viewer
    // thread must not block on the full queue.
    ASSERT_TRUE(rig.engine.waitFor([&] { return rig.session->getDroppedLogCount() >= 2; }));
    gate.open();
    // Two SendKeyEvent calls, press and release, show the queued call was served once the session
    // thread was free.
    ASSERT_TRUE(rig.engine.waitForCalls("SendKeyEvent", 2));
    rig.settle();  // room again: the next line goes through and reports the count
    // The second release sends the after line and the cut text; with room again, the after line
    // goes through and the dropped count is written.
    rig.engine.lastViewer()->release();
    ASSERT_TRUE(rig.engine.waitForCalls("serverCutText", 1));
    rig.settle();
  });
  int regions = 0;
  int logs = 0;
  for (const std::string& call : rig.heard()) {
    if (call.rfind("region", 0) == 0) ++regions;
    if (call.rfind("log 7 ! Flood", 0) == 0) ++logs;
  }
  // At least one region but fewer than 40 shows the updates were merged; fewer than 6 Flood lines
  // shows at least one was dropped.
  EXPECT_GT(regions, 0);
  EXPECT_LT(regions, kUpdates);
  EXPECT_LT(logs, 6);
  EXPECT_THAT(rig.heard(), testing::Contains("log 7 ! Flood|0|after"));
  EXPECT_THAT(err, HasSubstr("log lines dropped"));
  // The count goes back to zero once it has been reported.
  EXPECT_EQ(rig.session->getDroppedLogCount(), 0u);
}

// ---- Final states and failed checks ----

TEST(SessionEnd, FinalStatesAbsorbLaterChangesAndTheEndIsHeardOnce) {
  Rig rig;
  auto d = rig.delegate();
  rig.on([&](Session& s) {
    s.addDelegate(as<viewer::SessionLifecycleDelegate>(d));
    s.addDelegate(as<viewer::SessionStateDelegate>(d));
  });
  rig.settle();
  rig.startWithViewer();
  rig.on([](Session& s) {
    // Error 14 ends the session; each later change, error, disconnect and connect is ignored.
    s.sessionError(14, 0);  // an end: StateError
    s.setState(viewer::StateConnected);
    s.sessionError(0, 0);
    s.disconnect();
    s.connect();
  });
  // The state and error stay those of the first end, and after the start's state 2, only one more
  // state and one stopped line are heard.
  EXPECT_EQ(rig.state(), viewer::StateError);
  rig.on([](Session& s) { EXPECT_EQ(s.getError(), 14); });
  EXPECT_THAT(rig.heard(), ElementsAre("added 7 !", "added 7 !", "state 7 ! 0", "started 7 !",
                                       "state 7 ! 2", "state 7 ! 21",
                                       "stopped 7 !"));
}

TEST(SessionEnd, AnAssertionLeavingAHandlerFailsTheSessionInsteadOfEndingTheProcess) {
  Rig rig;
  auto d = rig.delegate();
  bool thrown = false;
  // Throws only on the first clipboard call, from inside the delegate callback.
  d->hook = [&](const std::string& call) {
    if (!thrown && call.rfind("clipboard", 0) == 0) {
      thrown = true;
      throw util::Assertion(__FILE__, __LINE__, "onServerClipboardChange");
    }
  };
  rig.on([&](Session& s) { s.addDelegate(as<viewer::SessionClipboardDelegate>(d)); });
  const std::string err = support::captureStderr([&] {
    rig.executor.runTaskPtr(std::make_shared<viewer::ServerCutTextTask>("x"), thread::kNoLimit);
    rig.settle();
  });
  // The task catches the assertion and writes exactly one line naming serverCutText, then fails
  // the session with error 27 instead of letting the exception reach the runner.
  EXPECT_THAT(err, HasSubstr("serverCutText: Assertion"));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(rig.state(), viewer::StateError);
  rig.on([](Session& s) { EXPECT_EQ(s.getError(), 27); });
}

// ---- Stop and destruction ----

class DestructionWitness {
 public:
  // Records each handle the destruction event delivers.
  void sessionDidDestruct(int handle) { handles.push_back(handle); }
  std::vector<int> handles;
};

TEST(SessionEnd, StopTearsDownOnTheSessionThreadAndNothingIsHandledAfter) {
  Rig rig(FakeEngine::Mode::Faithful);
  auto witness = std::make_shared<DestructionWitness>();
  using WitnessExecutor = thread::TaskExecutor<std::weak_ptr<DestructionWitness>>;
  auto witnessExecutor = std::make_shared<WitnessExecutor>(16);
  witnessExecutor->start();
  witnessExecutor->runTaskAndWait(
      support::SetArgumentTask<std::weak_ptr<DestructionWitness>>(witness));
  // The destruction event is delivered through the witness's own executor, so sessionDidDestruct
  // runs on that thread with the session's handle.
  rig.session->getDestructionEvent().connect(viewer::impl::makeTaskExecutorFunction(
      witnessExecutor, &DestructionWitness::sessionDidDestruct));
  auto d = rig.delegate();
  rig.on([&](Session& s) { s.addDelegate(as<viewer::SessionLogDelegate>(d)); });
  // A connection still drawing and logging when the session goes.
  support::Script script = {ScriptStep::threadStarted(),
                            ScriptStep::serverInit(64, 48, "desk", kFormat32)};
  // Fifty rounds of drawing and logging, then a hold, so the connection is still busy when the
  // session is stopped.
  for (int i = 0; i < 50; ++i) {
    script.push_back(ScriptStep::rectangle({0, 0, 8, 8}, 2, 1));
    script.push_back(ScriptStep::updateEnd({{0, 0, 8, 8}}));
    script.push_back(ScriptStep::log("Late", 0, "line"));
  }
  script.push_back(ScriptStep::hold());
  rig.engine.setScript(script);
  rig.buffer = frameBuffer(0, 0);
  rig.startWithViewer(true);
  ASSERT_TRUE(rig.engine.waitForCalls("serverInit", 1));
  std::weak_ptr<Session> weak = rig.session;
  // After stop, the session is gone, the tear-down future is ready, and no engine viewer remains.
  rig.stop();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(rig.tearDown->isReady());
  const size_t heardAtStop = rig.heard().size();
  // Draining the witness executor shows the destruction event was delivered once with handle 7.
  witnessExecutor->runTaskAndWait(support::BodyTask<std::weak_ptr<DestructionWitness>>());
  EXPECT_THAT(witness->handles, ElementsAre(kHandle));
  // Pumping the main loop after stop adds nothing to the record: no callback was handled after the
  // session went.
  rig.host.drain();
  EXPECT_EQ(rig.heard().size(), heardAtStop);
  EXPECT_TRUE(rig.engine.viewers().empty());
}

}  // namespace
