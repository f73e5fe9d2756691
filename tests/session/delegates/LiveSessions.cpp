/*
 * Implements the live-session rig: recording stores for keys, metadata and quality, and
 * LiveSessions, which builds a real SessionManager over the fake engine and fake clock. The
 * constructor wraps the default session factory so that each session's executor is noted by
 * handle. executorOf, drain and post reach a session through that table, and open wires the
 * providers and recording delegate and then drains. The delegate's hook wakes waitFor whenever a
 * call is heard. The stores guard their records with a mutex so tests can read them while sessions
 * write.
 */
#include "LiveSessions.h"

#include <chrono>

#include "support/thread/ArgumentTasks.h"
#include "thread/Limits.h"
#include "thread/TaskExecutorStoppedException.h"

namespace livetest {

const QovPixelFormat kFormat32 = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
const QovPixelFormat kServerFormat = {32, 24, 0, 1, 255, 255, 255, 0, 8, 16};
const char kCommandString[] = "qovcmd:v=1;t=NACL_TCP;a=AQIDBA;ae=base64;p=5900";

// onGetKey runs before the stored key is returned, so a test can change state at the moment a
// session reads its key.
util::WipedString Keys::getKey(const WeakSessionManager&, int) {
  if (onGetKey) onGetKey();
  return stored;
}

// Every key handed over is appended, duplicates included, so a test can count how often a key was
// stored.
void Keys::setKey(const WeakSessionManager&, int, const util::WipedString& key) {
  std::lock_guard<std::mutex> lock(mMutex);
  mGiven.push_back(key.str());
}

std::vector<std::string> Keys::given() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mGiven;
}

void MetaData::setUsername(const WeakSessionManager&, int, const std::string& name) {
  std::lock_guard<std::mutex> lock(mMutex);
  // Each record carries a prefix, so one list shows which field was written and in what order.
  mWritten.push_back("user " + name);
}

void MetaData::setPassword(const WeakSessionManager&, int, const util::WipedString& text) {
  std::lock_guard<std::mutex> lock(mMutex);
  mWritten.push_back("password " + text.str());
}

void MetaData::setSessionKey(const WeakSessionManager&, int, const std::string& identity) {
  std::lock_guard<std::mutex> lock(mMutex);
  mWritten.push_back("key " + identity);
}

std::vector<std::string> MetaData::written() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mWritten;
}

void Quality::setQuality(const WeakSessionManager&, int, viewer::SessionQuality told) {
  std::lock_guard<std::mutex> lock(mMutex);
  mTold.push_back(told);
}

std::vector<int> Quality::told() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mTold;
}

LiveSessions::LiveSessions(support::FakeEngine::Mode mode)
    : engine(mode),
      delegate(std::make_shared<support::RecordingSessionDelegate>(
          record, viewer::SessionDelegate::SessionThread)) {
  // One 640x480 buffer in kFormat32 is made before any session exists, and open gives it to every
  // session.
  buffer = std::make_shared<viewer::ViewerNativeFrameBuffer>(kFormat32);
  buffer->resize(640, 480);
  // Notifies while holding mMutex, which waitFor holds while checking heard(), so a call heard
  // between its check and its sleep still wakes it.
  delegate->hook = [this](const std::string&) {
    std::lock_guard<std::mutex> lock(mMutex);
    mHeardMore.notify_all();
  };
  viewer::SessionManager::Options options;
  options.initialize = &support::FakeEngine::initialize;
  options.clock = support::FakeClock::clockOver(clock);
  const viewer::SessionManager::SessionFactory live = viewer::defaultSessionFactory();
  // Runs for each session the manager makes. It grows the table so that index handle-1 exists,
  // keeps a weak reference to the executor, then builds the real session.
  options.sessionFactory = [this, live](const viewer::SessionManager::SessionParts& parts) {
    std::lock_guard<std::mutex> lock(mMutex);
    mExecutors.resize(std::max<size_t>(mExecutors.size(), static_cast<size_t>(parts.handle)));
    mExecutors[parts.handle - 1] = parts.executor;
    return live(parts);
  };
  manager = viewer::SessionManager::create(options);
}

LiveSessions::~LiveSessions() { manager.reset(); }

SessionHandle LiveSessions::open(bool withMetaData, bool withQuality) {
  const SessionHandle handle = manager->createSession();
  // Only weak pointers are passed, so the rig's shared_ptr members keep the delegate and providers
  // alive.
  manager->addDelegate(std::weak_ptr<viewer::SessionLifecycleDelegate>(delegate), handle);
  manager->addDelegate(std::weak_ptr<viewer::SessionLogDelegate>(delegate), handle);
  manager->addDelegate(std::weak_ptr<viewer::SessionStateDelegate>(delegate), handle);
  manager->setFrameBuffer(buffer, handle);
  manager->setProvider(std::weak_ptr<viewer::SessionCommandStringProvider>(commandStrings),
                       handle);
  manager->setProvider(std::weak_ptr<viewer::SessionKeyProvider>(keys), handle);
  if (withMetaData) {
    manager->setProvider(std::weak_ptr<viewer::SessionMetaDataProvider>(metaData), handle);
  }
  if (withQuality) {
    manager->setProvider(std::weak_ptr<viewer::SessionQualityProvider>(quality), handle);
  }
  // Draining lets the tasks queued by these setup calls run before the handle is returned.
  drain(handle);
  return handle;
}

std::shared_ptr<viewer::SessionTaskExecutor> LiveSessions::executorOf(SessionHandle handle) {
  std::lock_guard<std::mutex> lock(mMutex);
  // Returns null for a handle below 1 or beyond the table, and for a session whose executor has
  // expired.
  if (handle < 1 || static_cast<size_t>(handle) > mExecutors.size()) return nullptr;
  return mExecutors[handle - 1].lock();
}

void LiveSessions::drain(SessionHandle handle) {
  const auto executor = executorOf(handle);
  if (!executor) return;
  try {
    // Each round waits for an empty task, so everything queued before it has run. Four rounds
    // reach tasks queued by tasks up to that depth.
    for (int round = 0; round < 4; ++round) {
      executor->runTaskAndWait(support::BodyTask<viewer::SessionTaskArgument>());
    }
  } catch (const thread::TaskExecutorStoppedException&) {
    // Stopped meanwhile: nothing more runs there.
  }
}

void LiveSessions::post(SessionHandle handle, const std::shared_ptr<viewer::SessionTask>& task) {
  const auto executor = executorOf(handle);
  // A task posted to a session whose executor has gone is dropped without notice.
  if (executor) executor->runTaskPtr(task, thread::kNoLimit);
}

bool LiveSessions::waitFor(const std::string& call, int times) {
  std::unique_lock<std::mutex> lock(mMutex);
  // The predicate is rechecked on each notification from the delegate hook; false comes back if
  // kWaitLimit passes first.
  return mHeardMore.wait_for(lock, support::FakeEngine::kWaitLimit, [&] {
    int seen = 0;
    for (const std::string& heardCall : heard()) seen += heardCall == call;
    return seen >= times;
  });
}

void LiveSessions::prepareDesktop(SessionHandle handle) {
  engine.setProperty(7, 1);  // "None": no server identity to check
  // The script has the fake engine announce a 640x480 desktop named "desk" in kServerFormat.
  engine.setScript({support::ScriptStep::serverInit(640, 480, "desk", kServerFormat)});
  manager->start(handle);
  // The prefix matches the delegate's "state <handle> <number>" lines, so the waits follow this
  // session only.
  const std::string prefix = "state " + std::to_string(handle) + " ";
  waitFor(prefix + "15");
  manager->setAcceptSecurity(true, handle);
  waitFor(prefix + "16");
  drain(handle);
}

}  // namespace livetest
