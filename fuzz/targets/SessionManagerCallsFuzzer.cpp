// Session-manager call sequences on the fake engine, with live sessions,
// from one calling thread or two, and the manager's last reference let go
// while sessions end: by a calling thread, by a lifecycle delegate on a
// session's thread, or by the manager thread in the middle of a stop.
//
// Input: U8 set-up (bit 0: a second calling thread; bit 1: the engine runs
// its entries on its viewer threads; bits 2-3: what each connection plays:
// it holds, fails with the error below, or reaches the server's
// initialisation over 4.x or 3.x and then fails with it), U8 that error,
// then one U8 per call: bit 7 the calling thread, bits 0-3 the call,
// bits 4-6 its session (0: every session; n: the n-th made, counting
// round). The calls: make a session, start, disconnect, release, retain,
// connect, state, name, key event, pointer event, quality, drain the
// manager thread; hold the next session end on its thread, or the next
// stop on the manager thread, with a reference to the manager; wait for
// that hold; let go of this thread's reference.
//
// Checked: nothing escapes a call but the manager's refusals of a handle
// it has no record of (util::Assertion) and the failures it reports as
// util::Exception (a question to several sessions at once, a session it
// could not make, a manager thread that has stopped); once both calling
// threads and the holds have let go, the manager's destruction ends (the
// fuzzer's timeout catches one that does not) and leaves no engine viewer
// behind.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/SessionPlay.h"
#include "manager/SessionManager.h"
#include "pointerevent/PointerEvent.h"
#include "session/SessionLifecycleDelegate.h"
#include "support/sdk/FakeEngine.h"
#include "util/Assertion.h"
#include "util/Exception.h"

namespace {

using viewer::SessionHandle;
using viewer::SessionManager;
using viewer::WeakSessionManager;

// The longest a hold keeps its thread when nobody lets go of it, and the
// longest a wait for an armed hold lasts.
constexpr auto kHoldLimit = std::chrono::milliseconds(100);

// Holds one session's end (on its thread) or one stop (on the manager
// thread) with a reference to the manager, until told to go.
class Holds {
 public:
  enum Where { kSessionEnd, kStop };

  void arm(Where where) {
    std::lock_guard<std::mutex> lock(mMutex);
    mArmed[where] = true;
  }
  // On the held thread.
  void holdIfArmed(Where where, const WeakSessionManager& weak) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mArmed[where]) return;
    mArmed[where] = false;
    std::shared_ptr<SessionManager> manager = weak.lock();
    ++mHeld;
    mChanged.notify_all();
    mChanged.wait_for(lock, kHoldLimit, [this] { return mGo; });
    lock.unlock();
    manager.reset();  // possibly the last reference
  }
  // Waits until a hold has begun, when one is armed (at most the limit).
  void awaitHeld() {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mArmed[kSessionEnd] && !mArmed[kStop]) return;
    mChanged.wait_for(lock, kHoldLimit, [this] { return mHeld > 0; });
  }
  void go() {
    std::lock_guard<std::mutex> lock(mMutex);
    mGo = true;
    mChanged.notify_all();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mArmed[2] = {false, false};
  int mHeld = 0;
  bool mGo = false;
};

class HoldingLifecycleDelegate : public viewer::SessionLifecycleDelegate {
 public:
  explicit HoldingLifecycleDelegate(Holds& holds) : mHolds(holds) {}
  std::string getTypeName() const override { return "HoldingLifecycleDelegate"; }
  void onDelegateAdded(const WeakSessionManager&, int) override {}
  CallbackThread getCallbackThread() override { return SessionThread; }
  void onSessionStarted(const WeakSessionManager&, int) override {}
  void onSessionStopped(const WeakSessionManager& manager, int) override {
    mHolds.holdIfArmed(Holds::kSessionEnd, manager);
  }

 private:
  Holds& mHolds;
};

// The handles made so far, shared by both calling threads.
class Handles {
 public:
  void add(SessionHandle handle) {
    std::lock_guard<std::mutex> lock(mMutex);
    mHandles.push_back(handle);
  }
  // 0 for choice 0 or before any session; else one of those made.
  SessionHandle pick(unsigned choice) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (choice == 0 || mHandles.empty()) return 0;
    return mHandles[(choice - 1) % mHandles.size()];
  }

 private:
  std::mutex mMutex;
  std::vector<SessionHandle> mHandles;
};

// Runs `calls` on the calling thread, with its own reference to the manager.
void play(std::shared_ptr<SessionManager> manager, const std::vector<uint8_t>& calls,
          Handles& handles, Holds& holds) {
  for (uint8_t byte : calls) {
    if (!manager) return;
    const SessionHandle handle = handles.pick((byte >> 4) & 7);
    try {
      switch (static_cast<fuzz::ManagerCall>(byte & 15)) {
        case fuzz::kCreate:
          handles.add(manager->createSession());
          break;
        case fuzz::kStart:
          manager->start(handle);
          break;
        case fuzz::kDisconnect:
          manager->disconnect(handle);
          break;
        case fuzz::kRelease:
          manager->release(handle);
          break;
        case fuzz::kRetain:
          manager->retain(handle);
          break;
        case fuzz::kConnect:
          manager->connect(handle);
          break;
        case fuzz::kGetState:
          manager->getState(handle);
          break;
        case fuzz::kGetName:
          manager->getName(handle);
          break;
        case fuzz::kKeyEvent:
          manager->sendKeyEvent(0x41, 3, handle);
          break;
        case fuzz::kPointerEvent:
          manager->broadcastPointerEvent(viewer::PointerEvent(1, 10, 20), handle);
          break;
        case fuzz::kQuality:
          manager->setQuality(viewer::QualityZrle8, handle);
          break;
        case fuzz::kDrain:
          manager->drainManagerThread();
          break;
        case fuzz::kHoldSessionEnd:
          holds.arm(Holds::kSessionEnd);
          break;
        case fuzz::kHoldStop:
          holds.arm(Holds::kStop);
          break;
        case fuzz::kAwaitHeld:
          holds.awaitHeld();
          break;
        case fuzz::kLetGo:
          manager.reset();
          break;
      }
    } catch (const util::Assertion&) {
      // A handle whose record has gone, or a release past 0.
    } catch (const util::Exception&) {
      // A question to several sessions at once, a session not made, a
      // manager thread that has stopped.
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const uint8_t setup = input.u8();
  const QovViewerError error = static_cast<QovViewerError>(input.u8() % 48);
  const fuzz::Bytes calls = input.rest();
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  for (uint8_t byte : calls) {
    ((byte & 0x80) != 0 && (setup & 1) != 0 ? second : first).push_back(byte);
  }

  support::FakeEngine engine((setup & 2) != 0 ? support::FakeEngine::Mode::Faithful
                                              : support::FakeEngine::Mode::Direct);
  engine.setScript(fuzz::connectionScript((setup >> 2) & 3, error));
  Holds holds;
  const auto lifecycle = std::make_shared<HoldingLifecycleDelegate>(holds);
  Handles handles;
  std::shared_ptr<viewer::EndNotice> end;
  // Read by the manager's probe until the manager has gone.
  std::weak_ptr<SessionManager> weak;
  {
    SessionManager::Options options;
    options.initialize = &support::FakeEngine::initialize;
    options.stepProbe = [&holds, &weak](const char* step) {
      if (std::string(step) == "becomeZombie") holds.holdIfArmed(Holds::kStop, weak);
    };
    std::shared_ptr<SessionManager> manager = SessionManager::create(options);
    weak = manager;
    end = manager->getEndNotice();
    manager->addDelegate(std::weak_ptr<viewer::SessionLifecycleDelegate>(lifecycle), 0);

    std::thread other;
    if (!second.empty()) {
      other = std::thread(play, manager, std::cref(second), std::ref(handles), std::ref(holds));
    }
    play(std::move(manager), first, handles, holds);
    if (other.joinable()) other.join();
  }
  holds.go();
  end->await();
  FUZZ_CHECK(engine.viewers().empty());
  return 0;
}
