// The zombie: a snapshot of a live session's getters, inert commands, and a
// destruction event raised by every disconnect and never by destruction.
#include "session/ZombieSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "session/PixelFormat.h"
#include "session/session/RecordingSession.h"
#include "support/thread/ArgumentTasks.h"
#include "thread/Limits.h"
#include "thread/task/Event.h"
#include "thread/task/TaskExecutor.h"

namespace {

using sessiontest::RecordingSession;
using sessiontest::SessionValues;
using testing::ElementsAre;

// Builds a big-endian true-colour format whose green and blue fields stay fixed, so calls
// differing in depth, red range and red shift give formats the answers can tell apart.
// initPixelFormat runs first, so every field not set here starts from whatever it sets.
QovPixelFormat format(uint8_t bitsPerPixel, uint8_t depth, uint16_t redMax, uint8_t redShift) {
  QovPixelFormat f;
  viewer::initPixelFormat(f);
  f.bitsPerPixel = bitsPerPixel;
  f.depth = depth;
  f.bigEndian = 1;
  f.trueColour = 1;
  f.redMax = redMax;
  f.greenMax = 63;
  f.blueMax = 31;
  f.redShift = redShift;
  f.greenShift = 5;
  f.blueShift = 0;
  return f;
}

// Every getter gets a value other than its default, for example handle 7 and error
// ConnectionClosed, which kEndedAnswers shows as 12. A snapshot that skipped a getter would
// therefore show a default answer.
SessionValues endedSession() {
  SessionValues v;
  v.name = "desk";
  v.encryptionBits = 256;
  v.quality = viewer::QualityJrle32;
  v.encoding = "ZRLE";
  v.error = QovViewerErrorConnectionClosed;
  v.bearerError = 5;
  v.connectionTime = 42;
  v.state = viewer::StateError;
  v.handle = 7;
  v.pixelFormat = format(16, 16, 31, 11);
  v.serverPixelFormat = format(32, 24, 255, 16);
  v.closeReason = "Idle timeout";
  return v;
}

// Every value a zombie answers, as text.
std::vector<std::string> answers(viewer::ISession& s) {
  // Renders a pixel format as its ten fields joined by slashes, in this order: bits per pixel,
  // depth, endianness, true colour, three maxima, three shifts. For example, format(16, 16, 31,
  // 11) becomes 16/16/1/1/31/63/31/11/5/0.
  const auto pf = [](const QovPixelFormat& f) {
    return std::to_string(f.bitsPerPixel) + "/" + std::to_string(f.depth) + "/" +
           std::to_string(f.bigEndian) + "/" + std::to_string(f.trueColour) + "/" +
           std::to_string(f.redMax) + "/" + std::to_string(f.greenMax) + "/" +
           std::to_string(f.blueMax) + "/" + std::to_string(f.redShift) + "/" +
           std::to_string(f.greenShift) + "/" + std::to_string(f.blueShift);
  };
  // The vectors are compared element by element, so each entry here must line up with the same
  // position in kDefaultAnswers and kEndedAnswers.
  return {"name " + s.getName(),
          "bits " + std::to_string(s.getEncryptionBits()),
          "quality " + std::to_string(s.getQuality()),
          "encoding " + s.getEncoding(),
          "error " + std::to_string(s.getError()),
          "bearer " + std::to_string(s.getBearerError()),
          "time " + std::to_string(s.getConnectionTime()),
          "state " + std::to_string(s.getState()),
          "handle " + std::to_string(s.getHandle()),
          "format " + pf(s.getPixelFormat()),
          "server " + pf(s.getServerPixelFormat()),
          "property " + std::to_string(s.getProperty(QovViewerPropertyConnectionClosedFlag)),
          "propertyString '" + s.getPropertyString(QovViewerPropertyConnectionClosedReason) + "'",
          "username '" + s.getUsername() + "' password '" + s.getPassword().str() + "' info '" +
              s.getInfo() + "'",
          "requires " + std::to_string(s.getRequiresUsername()) + " " +
              std::to_string(s.getRequiresPassword()),
          "has " + std::to_string(s.hasUsername()) + " " + std::to_string(s.hasPassword()),
          std::string("frameBuffer ") + (s.getFrameBuffer() ? "set" : "empty")};
}

// What a zombie created with no session reports: state 1, which the vocabulary table names
// StateIncomplete, both credentials required, and nothing held.
const std::vector<std::string> kDefaultAnswers = {
    "name ", "bits 0", "quality 0", "encoding ", "error 0", "bearer 0", "time 0", "state 1",
    "handle 0", "format 0/0/0/0/0/0/0/0/0/0", "server 0/0/0/0/0/0/0/0/0/0", "property 0",
    "propertyString ''", "username '' password '' info ''", "requires 1 1", "has 0 0",
    "frameBuffer empty"};

// The ended session's values are taken over, while the property flag, credentials and frame buffer
// keep their defaults; quality 2 is QualityJrle32 as set in endedSession.
const std::vector<std::string> kEndedAnswers = {
    "name desk", "bits 256", "quality 2", "encoding ZRLE", "error 12", "bearer 5", "time 42",
    "state 21", "handle 7", "format 16/16/1/1/31/63/31/11/5/0",
    "server 32/24/1/1/255/63/31/16/5/0", "property 0", "propertyString 'Idle timeout'",
    "username '' password '' info ''", "requires 1 1", "has 0 0", "frameBuffer empty"};

TEST(ZombieSession, ADefaultZombieAnswersTheDefaults) {
  EXPECT_EQ(answers(*viewer::ZombieSession::create()), kDefaultAnswers);
}

TEST(ZombieSession, SnapshotReadsTheGettersInOrderAndOutlivesTheSession) {
  auto live = std::make_shared<RecordingSession>(endedSession());
  const auto snapshot = viewer::ZombieSession::create(*live);
  // The recorded reads must be exactly these, once each and in this order, with propertyString the
  // only property getter among them.
  EXPECT_THAT(live->reads(),
              ElementsAre("name", "encryptionBits", "quality", "encoding", "error", "bearerError",
                          "connectionTime", "state", "handle", "pixelFormat",
                          "serverPixelFormat", "propertyString"));
  // Releasing the live session before querying shows that the zombie answers from its own copies
  // rather than forwarding to the session.
  live.reset();
  // Credentials, properties and the frame buffer are never taken over, but
  // for the server's reason for closing: a page learns of the end only once
  // the session has stopped.
  EXPECT_EQ(answers(*snapshot), kEndedAnswers);
  // Only the closing reason is taken over; any other property string, here the server signature,
  // answers empty.
  EXPECT_EQ(snapshot->getPropertyString(QovViewerPropertyServerSignature), "");
}

// A page asks why the server closed only once the session has ended, when
// the zombie answers: it keeps that one text, in copies of itself too, and
// no other property.
TEST(ZombieSession, KeepsTheServersClosingReasonAndNoOtherText) {
  // Answers a non-empty text for every other property, so an empty answer from the zombie shows
  // those properties were not copied.
  class Closed : public RecordingSession {
   public:
    using RecordingSession::RecordingSession;
    std::string getPropertyString(QovViewerProperty property) override {
      return property == QovViewerPropertyConnectionClosedReason ? "Idle timeout" : "f1ng3r";
    }
  };
  auto live = std::make_shared<Closed>(endedSession());
  const auto zombie = viewer::ZombieSession::create(*live);
  live.reset();
  // createZombie on a zombie can only copy from the zombie itself, since the live session is
  // already gone.
  const std::shared_ptr<viewer::ISession> copy = zombie->createZombie();
  // The original zombie and its copy must both keep the closing reason and drop every other
  // property.
  for (viewer::ISession* s : {static_cast<viewer::ISession*>(zombie.get()), copy.get()}) {
    EXPECT_EQ(s->getPropertyString(QovViewerPropertyConnectionClosedReason), "Idle timeout");
    EXPECT_EQ(s->getPropertyString(QovViewerPropertyServerSignature), "");
    EXPECT_EQ(s->getPropertyString(QovViewerPropertyDesktopName), "");
  }
}

// Every command, setter and callback is called with values that differ from the snapshot;
// afterwards the answers must still equal kEndedAnswers.
TEST(ZombieSession, CommandsAndHandlersChangeNothing) {
  auto live = std::make_shared<RecordingSession>(endedSession());
  const auto zombie = viewer::ZombieSession::create(*live);
  QovPixelFormat other = format(8, 8, 7, 5);
  zombie->setup();
  zombie->start();
  zombie->connect();
  zombie->stop();
  zombie->setState(viewer::StateConnected);
  zombie->setName("other");
  zombie->setParameter("Shared", "1");
  zombie->enableDisplayUpdates(false);
  zombie->setPixelFormat(other);
  zombie->setQuality(viewer::QualityZrle8);
  zombie->setCredentials("bob", util::WipedString("secret"), true, true);
  zombie->setAcceptSecurity(true);
  zombie->setAcceptServer(true);
  zombie->sendClipboardText("x");
  zombie->sendPointerEvent(1, 2, 3);
  zombie->sendKeyEvent(0xff0d, 3);
  zombie->sendCharacter('a', 3);
  zombie->commandStringConnection();
  zombie->sessionLog("c", 1, "t");
  zombie->sessionError(QovViewerErrorNone, 0);
  zombie->serverInit(10, 10, "n", other);
  zombie->regionUpdate(0, 0, 1, 1);
  zombie->credentials(true, true);
  zombie->desktopResize(5, 5);
  zombie->verifyServerIdentity();
  zombie->serverCutText("t");
  zombie->provideRSAKey(util::WipedString("key"));
  zombie->stateChanged(std::weak_ptr<viewer::SessionStateDelegate>(), viewer::StateIdle);
  EXPECT_EQ(answers(*zombie), kEndedAnswers);
  // None of these calls may attach a subscriber to the destruction event.
  EXPECT_FALSE(zombie->getDestructionEvent().hasSubscriber());
}

// The manager's side of the event: a member function run on its own
// executor, whose argument is a weak pointer to it.
class Owner {
 public:
  // Runs on the executor's thread while the test thread reads handles(), so both take the mutex.
  void sessionDidDestruct(int handle) {
    std::lock_guard<std::mutex> lock(mMutex);
    mHandles.push_back(handle);
  }
  std::vector<int> handles() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHandles;
  }

 private:
  std::mutex mMutex;
  std::vector<int> mHandles;
};
using OwnerArgument = std::weak_ptr<Owner>;

using SetOwner = support::SetArgumentTask<OwnerArgument>;
using Drain = support::BodyTask<OwnerArgument>;

// Destruction events are delivered as tasks on an executor whose argument is a weak pointer to the
// Owner. Each check must therefore drain the queue before reading what arrived.
class ZombieEvent : public testing::Test {
 protected:
  ZombieEvent() {
    executor->start();
    // The owner is set as the executor's argument, and the wait makes sure this has happened
    // before any subscription can raise a task.
    executor->runTaskAndWait(SetOwner(owner));
  }
  void subscribe(viewer::ISession& zombie) {
    // Each raised event becomes a call to Owner::sessionDidDestruct on the executor, with the
    // raised handle as its argument.
    zombie.getDestructionEvent().connect(
        viewer::impl::makeTaskExecutorFunction(executor, &Owner::sessionDidDestruct));
  }
  // Every call raised so far has run.
  void drain() { executor->runTaskAndWait(Drain()); }

  std::shared_ptr<Owner> owner = std::make_shared<Owner>();
  std::shared_ptr<thread::TaskExecutor<OwnerArgument>> executor =
      std::make_shared<thread::TaskExecutor<OwnerArgument>>(thread::kManagerTaskQueueCapacity);
};

TEST_F(ZombieEvent, EveryDisconnectRaisesTheHandleAndDestructionRaisesNothing) {
  auto live = std::make_shared<RecordingSession>(endedSession());
  auto zombie = viewer::ZombieSession::create(*live);
  // This disconnect comes before subscribing, so the first drain shows one handle, not two.
  zombie->disconnect();  // no subscriber yet: nothing
  subscribe(*zombie);
  zombie->disconnect();
  drain();
  EXPECT_THAT(owner->handles(), ElementsAre(7));
  zombie->disconnect();
  zombie->disconnect();
  drain();
  // Each later disconnect raises the handle again; disconnecting has no once-only guard.
  EXPECT_THAT(owner->handles(), ElementsAre(7, 7, 7));
  // Dropping the zombie after a subscriber exists must add nothing, so the list stays at three 7s
  // after draining.
  zombie.reset();
  drain();
  EXPECT_THAT(owner->handles(), ElementsAre(7, 7, 7));
}

// The second zombie gives equal answers but has a fresh destruction event, so disconnecting it
// reaches no one even though the first zombie has a subscriber.
TEST_F(ZombieEvent, AZombieOfAZombieIsEqualAndHasItsOwnEventWithoutSubscriber) {
  auto live = std::make_shared<RecordingSession>(endedSession());
  const auto first = viewer::ZombieSession::create(*live);
  subscribe(*first);
  const std::shared_ptr<viewer::ISession> second = first->createZombie();
  EXPECT_EQ(answers(*second), kEndedAnswers);
  EXPECT_TRUE(first->getDestructionEvent().hasSubscriber());
  EXPECT_FALSE(second->getDestructionEvent().hasSubscriber());
  second->disconnect();
  drain();
  EXPECT_THAT(owner->handles(), ElementsAre());
}

}  // namespace
