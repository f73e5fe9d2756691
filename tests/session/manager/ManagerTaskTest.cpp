// The manager's command and getter tasks against a recording fake session
// and against the zombie, and the session set-up task.
#include "manager/ManagerTask.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "manager/GetPropertyTask.h"
#include "manager/SetupTask.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "session/PixelFormat.h"
#include "session/ZombieSession.h"
#include "support/manager/FakeSession.h"
#include "session/manager/TestDelegates.h"
#include "support/plat/StderrCapture.h"
#include "support/util/RecordingAllocator.h"
#include "thread/task/FutureCallableTask.h"
#include "util/Assertion.h"
#include "util/Exception.h"

namespace {

using managertest::FakeSession;
using managertest::format16;
using managertest::stubBearer;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using viewer::ISession;
using viewer::SessionTask;
using viewer::SessionTaskArgument;



// Delegates and providers that live for the whole test program.
managertest::Objects& objects() {
  // A function-local static, built on first use and kept until the program ends. Every call to
  // commandCases makes new tasks, but they refer to these same delegates and providers.
  static managertest::Objects o;
  return o;
}

// calls is what the fake must record when the task runs, in order. name is what getTypeName must
// return.
struct CommandCase {
  const char* label;
  std::shared_ptr<SessionTask> task;
  viewer::SessionState state;  // the session's before the task
  std::vector<std::string> calls;
  const char* name;
};

// Returns the task as shared_ptr<SessionTask>, so one vector can hold every kind of task.
template <class T, class... Args>
std::shared_ptr<SessionTask> make(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}

// Builds new tasks on each call, so a test can run them without sharing a task with another test.
std::vector<CommandCase> commandCases() {
  using namespace viewer;  // NOLINT: the task names read better bare
  managertest::Objects& o = objects();
  const SessionState idle = StateIdle;
  // Question answers act only in their asking state. SetCredentialsUnknownTask records setState 13
  // only from StateAuthenticationReadStore. In StateServerCredentialsReadStore, kinds 0, 1 and 2
  // record setState 8, 9 and 10. In any other state, nothing is recorded. 0x41 is 65 and 0xff0d is
  // 65293.
  return {
      {"start", make<StartTask>(), idle, {"start"}, "StartTask"},
      {"connect", make<ConnectTask>(), idle, {"connect"}, "ConnectTask"},
      {"disconnect", make<DisconnectTask>(), idle, {"disconnect"}, "DisconnectTask"},
      {"stop", make<StopTask>(), idle, {"stop"}, "StopTask"},
      {"credentials unknown in 12", make<SetCredentialsUnknownTask>(),
       StateAuthenticationReadStore, {"setState 13"}, "SetCredentialsUnknownTask"},
      {"credentials unknown in 7", make<SetCredentialsUnknownTask>(),
       StateServerCredentialsReadStore, {}, "SetCredentialsUnknownTask"},
      {"credentials unknown in 13", make<SetCredentialsUnknownTask>(), StateAuthenticationQuery,
       {}, "SetCredentialsUnknownTask"},
      {"credentials unknown in 17", make<SetCredentialsUnknownTask>(), StateConnected, {},
       "SetCredentialsUnknownTask"},
      {"server query 0 in 7", make<SetServerCredentialsQueryTask>(0),
       StateServerCredentialsReadStore, {"setState 8"}, "SetServerCredentialsQueryTask"},
      {"server query 1 in 7", make<SetServerCredentialsQueryTask>(1),
       StateServerCredentialsReadStore, {"setState 9"}, "SetServerCredentialsQueryTask"},
      {"server query 2 in 7", make<SetServerCredentialsQueryTask>(2),
       StateServerCredentialsReadStore, {"setState 10"}, "SetServerCredentialsQueryTask"},
      {"server query 0 in 12", make<SetServerCredentialsQueryTask>(0),
       StateAuthenticationReadStore, {}, "SetServerCredentialsQueryTask"},
      {"server query 1 in 8", make<SetServerCredentialsQueryTask>(1),
       StateServerCredentialsQuery, {}, "SetServerCredentialsQueryTask"},
      {"server query 2 in 20", make<SetServerCredentialsQueryTask>(2), StateDisconnected, {},
       "SetServerCredentialsQueryTask"},
      {"accept server", make<SetAcceptServer>(true), idle, {"setAcceptServer 1"},
       "SetAcceptServer"},
      {"refuse server", make<SetAcceptServer>(false), idle, {"setAcceptServer 0"},
       "SetAcceptServer"},
      {"accept security", make<SetAcceptSecurityTask>(true), idle, {"setAcceptSecurity 1"},
       "SetAcceptSecurityTask"},
      {"credentials", make<SetCredentialsTask>("ann", "pw", true, false), idle,
       {"setCredentials ann pw 1 0"}, "SetCredentialsTask"},
      {"display updates", make<EnableDisplayUpdatesTask>(false), idle,
       {"enableDisplayUpdates 0"}, "EnableDisplayUpdatesTask"},
      {"quality", make<SetQualityTask>(QualityZrle8), idle, {"setQuality 3"}, "SetQualityTask"},
      {"pixel format", make<SetPixelFormatTask>(format16()), idle, {"setPixelFormat 16"},
       "SetPixelFormatTask"},
      {"parameter", make<SetParameterTask>("PreferredEncoding", "ZRLE"), idle,
       {"setParameter PreferredEncoding=ZRLE"}, "SetParameterTask"},
      {"name", make<SetNameTask>("desk"), idle, {"setName desk"}, "SetNameTask"},
      {"frame buffer",
       make<SetFrameBufferTask>(std::make_shared<ViewerNativeFrameBuffer>(format16())), idle,
       {"setFrameBuffer set"}, "SetFrameBufferTask"},
      {"bearer", make<RegisterBearerTask>("NACL_TCP", &stubBearer), idle,
       {"registerBearer NACL_TCP entry"}, "RegisterBearerTask"},
      {"RSA key", make<ProvideRSAKeyTask>(util::WipedString("k3y")), idle, {"provideRSAKey k3y"},
       "ProvideRSAKeyTask"},
      {"key", make<SendKeyEventTask>(0xff0du, 1), idle, {"sendKeyEvent 65293 1"},
       "SendKeyEventTask"},
      {"character: flags stored first, character called first", make<SendCharacterTask>(3, 0x41u),
       idle, {"sendCharacter 65 3"}, "SendCharacterTask"},
      {"clipboard", make<SendClipboardTextTask>("hi"), idle, {"sendClipboardText hi"},
       "SendClipboardTextTask"},
      {"pointer", make<SendPointerEventTask>(PointerEvent(1, 10, 65535)), idle,
       {"sendPointerEvent 1 10 65535"}, "SendPointerEventTask"},
      {"add lifecycle", make<AddDelegateTask<SessionLifecycleDelegate>>(o.lifecycle), idle,
       {"addDelegate lifecycle L"}, "AddDelegateTask"},
      {"add log", make<AddDelegateTask<SessionLogDelegate>>(o.log), idle, {"addDelegate log G"},
       "AddDelegateTask"},
      {"add state", make<AddDelegateTask<SessionStateDelegate>>(o.state), idle,
       {"addDelegate state S"}, "AddDelegateTask"},
      {"add clipboard", make<AddDelegateTask<SessionClipboardDelegate>>(o.clipboard), idle,
       {"addDelegate clipboard C"}, "AddDelegateTask"},
      {"add cursor", make<AddDelegateTask<SessionCursorDelegate>>(o.cursor), idle,
       {"addDelegate cursor U"}, "AddDelegateTask"},
      {"add frame buffer", make<AddDelegateTask<SessionFrameBufferDelegate>>(o.frameBuffer), idle,
       {"addDelegate frameBuffer F"}, "AddDelegateTask"},
      {"remove lifecycle", make<RemoveDelegateTask<SessionLifecycleDelegate>>(o.lifecycle), idle,
       {"removeDelegate lifecycle L"}, "RemoveDelegateTask"},
      {"remove log", make<RemoveDelegateTask<SessionLogDelegate>>(o.log), idle,
       {"removeDelegate log G"}, "RemoveDelegateTask"},
      {"remove state", make<RemoveDelegateTask<SessionStateDelegate>>(o.state), idle,
       {"removeDelegate state S"}, "RemoveDelegateTask"},
      {"remove clipboard", make<RemoveDelegateTask<SessionClipboardDelegate>>(o.clipboard), idle,
       {"removeDelegate clipboard C"}, "RemoveDelegateTask"},
      {"remove cursor", make<RemoveDelegateTask<SessionCursorDelegate>>(o.cursor), idle,
       {"removeDelegate cursor U"}, "RemoveDelegateTask"},
      {"remove frame buffer",
       make<RemoveDelegateTask<SessionFrameBufferDelegate>>(o.frameBuffer), idle,
       {"removeDelegate frameBuffer F"}, "RemoveDelegateTask"},
      {"command-string provider",
       make<SetProviderTask<SessionCommandStringProvider>>(o.commandString), idle,
       {"setProvider commandString"}, "SetProviderTask"},
      {"key provider", make<SetProviderTask<SessionKeyProvider>>(o.key), idle,
       {"setProvider key"}, "SetProviderTask"},
      {"metadata provider", make<SetProviderTask<SessionMetaDataProvider>>(o.metaData), idle,
       {"setProvider metaData"}, "SetProviderTask"},
      {"quality provider", make<SetProviderTask<SessionQualityProvider>>(o.quality), idle,
       {"setProvider quality"}, "SetProviderTask"},
  };
}

// Each task runs on a fake with handle 5 in the row's state, and anything it writes to stderr is
// captured.
TEST(ManagerTasks, EachCommandMakesItsOneCallAndIsNamed) {
  for (const CommandCase& c : commandCases()) {
    SCOPED_TRACE(c.label);
    auto fake = std::make_shared<FakeSession>(5, c.state);
    SessionTaskArgument argument = fake;
    const std::string lines = support::captureStderr([&] { c.task->run(argument); });
    EXPECT_EQ(fake->calls(), c.calls);
    EXPECT_EQ(c.task->getTypeName(), c.name);
    // A question that came too late changes nothing and says so once.
    if (c.calls.empty()) {
      EXPECT_EQ(fake->getState(), c.state);
      EXPECT_THAT(lines, HasSubstr("late answer ignored in "));
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    } else {
      EXPECT_EQ(lines, "");
    }
  }
}

// Kinds 3 and -1 fall outside 0 to 2. The task must throw util::Assertion before recording
// anything or changing the state.
TEST(ManagerTasks, AnUnknownServerQueryKindIsRefusedWithoutCallingTheSession) {
  for (int kind : {3, -1}) {
    auto fake = std::make_shared<FakeSession>(5, viewer::StateServerCredentialsReadStore);
    SessionTaskArgument argument = fake;
    viewer::SetServerCredentialsQueryTask task(kind);
    EXPECT_THROW(task.run(argument), util::Assertion) << kind;
    EXPECT_THAT(fake->calls(), IsEmpty());
    EXPECT_EQ(fake->getState(), viewer::StateServerCredentialsReadStore);
  }
}

// A default SessionTaskArgument holds no session, and running each task on it must not throw.
TEST(ManagerTasks, AnEmptySessionPointerMakesEveryCommandDoNothing) {
  for (const CommandCase& c : commandCases()) {
    if (std::string(c.label).rfind("server query", 0) == 0) continue;  // kind checked first
    SessionTaskArgument none;
    EXPECT_NO_THROW(c.task->run(none)) << c.label;
  }
}

// The add, remove and provider tasks keep only weak pointers. Resetting the only shared pointers
// expires them even though the tasks are still alive.
TEST(ManagerTasks, QueuedDelegatesAndProvidersAreNotKeptAlive) {
  auto state = std::make_shared<managertest::StateDelegate>("S");
  auto key = std::make_shared<managertest::KeyProvider>();
  const viewer::AddDelegateTask<viewer::SessionStateDelegate> add(state);
  const viewer::RemoveDelegateTask<viewer::SessionStateDelegate> remove(state);
  const viewer::SetProviderTask<viewer::SessionKeyProvider> provide(key);
  std::weak_ptr<managertest::StateDelegate> stateLeft = state;
  std::weak_ptr<managertest::KeyProvider> keyLeft = key;
  state.reset();
  key.reset();
  EXPECT_TRUE(stateLeft.expired());
  EXPECT_TRUE(keyLeft.expired());

  // The tasks still run and hand the session the expired pointers.
  auto fake = std::make_shared<FakeSession>();
  SessionTaskArgument argument = fake;
  // Copies run the same way, and the fake records "gone" for each expired pointer it is handed.
  auto addCopy = add;
  auto removeCopy = remove;
  auto provideCopy = provide;
  addCopy.run(argument);
  removeCopy.run(argument);
  provideCopy.run(argument);
  EXPECT_THAT(fake->calls(),
              ElementsAre("addDelegate state gone", "removeDelegate state gone",
                          "setProvider key gone"));
}

// Unlike delegates and providers, the frame buffer is owned by the task: the weak pointer stays
// valid after the caller lets go.
TEST(ManagerTasks, TheFrameBufferIsHeldStrongly) {
  auto frameBuffer = std::make_shared<viewer::ViewerNativeFrameBuffer>(format16());
  std::weak_ptr<viewer::ViewerFrameBuffer> left = frameBuffer;
  viewer::SetFrameBufferTask task(frameBuffer);
  frameBuffer.reset();
  EXPECT_FALSE(left.expired());
}

using WatchedCredentialsTask =
    viewer::BasicSetCredentialsTask<support::RecordingAllocator<char>>;

// RecordingAllocator counts live blocks and records, for each freed block, whether it was zeroed.
// Each task holds two secrets, so two tasks add 4 live blocks over the baseline.
TEST(ManagerTasks, BroadcastCopiesOfCredentialsAreIndependentAndEachIsWipedWhenFreed) {
  support::freedBlocks().clear();
  const std::size_t before = support::liveBlocks();
  auto first = std::make_unique<WatchedCredentialsTask>(
      WatchedCredentialsTask::Secret("ann"), WatchedCredentialsTask::Secret("s3cret password"),
      false, false);
  auto second = std::make_unique<WatchedCredentialsTask>(*first);  // one per target session
  support::freedBlocks().clear();  // the moved-from constructor arguments
  EXPECT_EQ(support::liveBlocks(), before + 4);

  // Freeing one task frees exactly its two blocks, both zeroed, and drops the count by two.
  first.reset();
  EXPECT_EQ(support::liveBlocks(), before + 2);
  ASSERT_EQ(support::freedBlocks().size(), 2u);
  for (const support::FreedBlock& block : support::freedBlocks()) EXPECT_TRUE(block.zeroed);

  // The other copy still carries both values intact.
  auto fake = std::make_shared<FakeSession>();
  SessionTaskArgument argument = fake;
  // The copy still passes both values to the session, so destroying the first task did not touch
  // the second's copies.
  second->run(argument);
  EXPECT_THAT(fake->calls(), ElementsAre("setCredentials ann s3cret password 0 0"));
  EXPECT_EQ(second->getTypeName(), "SetCredentialsTask");

  support::freedBlocks().clear();
  second.reset();
  // Destroying the second task returns the count to the baseline, again with both freed blocks
  // zeroed.
  EXPECT_EQ(support::liveBlocks(), before);
  ASSERT_EQ(support::freedBlocks().size(), 2u);
  for (const support::FreedBlock& block : support::freedBlocks()) EXPECT_TRUE(block.zeroed);
}

// ---------------------------------------------------------------- getters

template <class T>
std::string show(const T& value) {
  // Numbers, enums and bools go through std::to_string, so a bool shows as "1" or "0" in the
  // getter table.
  return std::to_string(value);
}
std::string show(const std::string& value) { return value; }
std::string show(const util::WipedString& value) { return value.str(); }
std::string show(const QovPixelFormat& value) {
  return "bpp" + std::to_string(value.bitsPerPixel);
}
std::string show(const std::shared_ptr<viewer::ViewerFrameBuffer>& value) {
  return value ? "frame buffer" : "none";
}
std::string show(const std::shared_ptr<ISession>& value) {
  return value ? "zombie of handle " + std::to_string(value->getHandle()) : "none";
}

// onFake and onZombie are the text expected from the same getter on the fake and on a zombie made
// from it.
struct GetterCase {
  const char* label;
  std::function<std::string(SessionTaskArgument&)> get;
  std::string onFake;
  std::string onZombie;
};

// The task is captured by value and the lambda is mutable, so call can run on the lambda's own
// copy. Every call also checks that the getter task reports the name GetPropertyTask.
template <class R, class M>
std::function<std::string(SessionTaskArgument&)> getter(M member) {
  viewer::GetPropertyTask0Arg<R, M> task(member);
  return [task](SessionTaskArgument& session) mutable {
    EXPECT_EQ(task.getTypeName(), "GetPropertyTask");
    return show(task.call(session));
  };
}

// Same as the one above, but the task also carries the property number passed to the session's
// getter.
template <class R, class M>
std::function<std::string(SessionTaskArgument&)> getter(M member, QovViewerProperty property) {
  viewer::GetPropertyTask1Arg<R, M> task(member, property);
  return [task](SessionTaskArgument& session) mutable {
    EXPECT_EQ(task.getTypeName(), "GetPropertyTask");
    return show(task.call(session));
  };
}

// The zombie keeps the state, encryption bits, connection time, errors, name, encoding, pixel
// formats and quality. It reports a user name and password as required but absent, an empty
// property string, 0 for the property, and no frame buffer. A zombie made from it still reports
// handle 5.
std::vector<GetterCase> getterCases() {
  using namespace viewer;  // NOLINT
  return {
      {"state", getter<SessionState, StateGetter>(&ISession::getState), "17", "17"},
      {"encryption bits", getter<unsigned int, UnsignedGetter>(&ISession::getEncryptionBits),
       "128", "128"},
      {"connection time", getter<unsigned int, UnsignedGetter>(&ISession::getConnectionTime),
       "42", "42"},
      {"bearer error", getter<QovBearerError, BearerErrorGetter>(&ISession::getBearerError), "7",
       "7"},
      {"error", getter<QovViewerError, ErrorGetter>(&ISession::getError), "5", "5"},
      {"requires user name", getter<bool, BoolGetter>(&ISession::getRequiresUsername), "0", "1"},
      {"requires password", getter<bool, BoolGetter>(&ISession::getRequiresPassword), "0", "1"},
      {"has user name", getter<bool, BoolGetter>(&ISession::hasUsername), "1", "0"},
      {"has password", getter<bool, BoolGetter>(&ISession::hasPassword), "1", "0"},
      {"user name", getter<std::string, StringGetter>(&ISession::getUsername), "ann", ""},
      {"password", getter<util::WipedString, SecretGetter>(&ISession::getPassword), "pw", ""},
      {"name", getter<std::string, StringGetter>(&ISession::getName), "desk", "desk"},
      {"encoding", getter<std::string, StringGetter>(&ISession::getEncoding), "ZRLE", "ZRLE"},
      {"property string",
       getter<std::string, PropertyStringGetter>(&ISession::getPropertyString, 3), "property3",
       ""},
      {"property", getter<int, PropertyGetter>(&ISession::getProperty, 4), "40", "0"},
      {"server pixel format",
       getter<QovPixelFormat, ServerPixelFormatGetter>(&ISession::getServerPixelFormat), "bpp16",
       "bpp16"},
      {"pixel format", getter<QovPixelFormat, PixelFormatGetter>(&ISession::getPixelFormat),
       "bpp32", "bpp32"},
      {"quality", getter<SessionQuality, QualityGetter>(&ISession::getQuality), "2", "2"},
      {"frame buffer",
       getter<std::shared_ptr<ViewerFrameBuffer>, FrameBufferGetter>(&ISession::getFrameBuffer),
       "frame buffer", "none"},
      {"zombie", getter<std::shared_ptr<ISession>, ZombieGetter>(&ISession::createZombie),
       "zombie of handle 5", "zombie of handle 5"},
  };
}

// The frame buffer is set on the fake before the zombie is made, yet the zombie still answers
// "none" for it.
TEST(ManagerTasks, EachGetterReadsTheFakeAndTheZombieAnswersForItself) {
  auto fake = std::make_shared<FakeSession>(5, viewer::StateConnected);
  fake->setFrameBuffer(std::make_shared<viewer::ViewerNativeFrameBuffer>(format16()));
  SessionTaskArgument onFake = fake;
  SessionTaskArgument onZombie = viewer::ZombieSession::create(*fake);
  for (GetterCase& c : getterCases()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.get(onFake), c.onFake);
    EXPECT_EQ(c.get(onZombie), c.onZombie);
  }
}

TEST(ManagerTasks, TheTwoPixelFormatGettersAreDistinctTasks) {
  using Server = viewer::GetPropertyTask0Arg<QovPixelFormat, viewer::ServerPixelFormatGetter>;
  using Client = viewer::GetPropertyTask0Arg<QovPixelFormat, viewer::PixelFormatGetter>;
  // The two getters share a return type and signature, but their tag types make them different
  // task types.
  EXPECT_FALSE((std::is_same<Server, Client>::value));
}

TEST(ManagerTasks, AGetterInItsFutureWrapperKeepsItsName) {
  using Task = viewer::GetPropertyTask0Arg<viewer::SessionState, viewer::StateGetter>;
  thread::Mutex mutex;
  thread::ConditionVariable condition;
  // The future shares the mutex and condition with the wrapper. getValue's argument is returned
  // only when no value was set, so a result of StateConnecting proves that run delivered the
  // session's state.
  auto future = std::make_shared<thread::Future<viewer::SessionState>>(mutex, condition);
  thread::FutureCallableTask<SessionTaskArgument, viewer::SessionState, Task> wrapped(
      Task(&ISession::getState), future);
  EXPECT_EQ(wrapped.getTypeName(), "GetPropertyTask");
  SessionTaskArgument session = std::make_shared<FakeSession>(5, viewer::StateConnecting);
  wrapped.run(session);
  EXPECT_EQ(future->getValue(viewer::StateError), viewer::StateConnecting);
}

// ---------------------------------------------------------------- set-up

TEST(SetupTask, InstallsTheSessionThenSetsItUp) {
  auto fake = std::make_shared<FakeSession>();
  viewer::SetupTask task(fake);
  EXPECT_EQ(task.getTypeName(), "SetupTask");
  SessionTaskArgument argument;
  task.run(argument);
  // run puts the session into the argument before calling setup, which is the only call recorded.
  EXPECT_EQ(argument, fake);
  EXPECT_THAT(fake->calls(), ElementsAre("setup"));
}

TEST(SetupTask, ReplacesASessionAlreadyInstalled) {
  auto old = std::make_shared<FakeSession>(1);
  auto fresh = std::make_shared<FakeSession>(2);
  SessionTaskArgument argument = old;
  const long oldOwners = old.use_count();
  viewer::SetupTask task(fresh);
  task.run(argument);
  EXPECT_EQ(argument, fresh);
  // The argument gives up its reference to the old session, and the old session receives no calls.
  EXPECT_EQ(old.use_count(), oldOwners - 1);
  EXPECT_THAT(old->calls(), IsEmpty());
}

TEST(SetupTask, ASetupThatThrowsLeavesNoSessionInstalled) {
  auto fake = std::make_shared<FakeSession>();
  // Listing "setup" in failing makes the fake throw from setup. The task lets the exception out
  // and leaves the argument empty, not holding the session.
  fake->failing.insert("setup");
  viewer::SetupTask task(fake);
  SessionTaskArgument argument;
  EXPECT_THROW(task.run(argument), util::Exception);
  EXPECT_EQ(argument, nullptr);
}

}  // namespace
