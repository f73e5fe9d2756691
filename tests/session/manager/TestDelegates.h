// Inert delegates and providers of every kind for the manager's tests: each
// delegate answers getTypeName with the name it was given (so a session's
// record shows which one it received) and ignores its calls.
#ifndef TESTS_SESSION_MANAGER_TESTDELEGATES_H
#define TESTS_SESSION_MANAGER_TESTDELEGATES_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "session/Cursor.h"
#include "session/SessionClipboardDelegate.h"
#include "session/SessionCommandStringProvider.h"
#include "session/SessionCursorDelegate.h"
#include "session/SessionFrameBufferDelegate.h"
#include "session/SessionKeyProvider.h"
#include "session/SessionLifecycleDelegate.h"
#include "session/SessionLogDelegate.h"
#include "session/SessionMetaDataProvider.h"
#include "session/SessionQualityProvider.h"
#include "session/SessionStateDelegate.h"

namespace managertest {

using viewer::WeakSessionManager;

// The name and the delivery choice every test delegate shares.
template <class Kind>
class Named : public Kind {
 public:
  // The stored name is what getTypeName returns, which is how a session's record writes
  // "addDelegate state S" or "addDelegate state S2".
  explicit Named(std::string name) : mName(std::move(name)) {}
  std::string getTypeName() const override { return mName; }
  // Being told it was added is ignored.
  void onDelegateAdded(const WeakSessionManager&, int) override {}
  // Every test delegate asks for its callbacks on the session thread.
  viewer::SessionDelegate::CallbackThread getCallbackThread() override {
    return viewer::SessionDelegate::SessionThread;
  }

 private:
  std::string mName;
};

// The delegate kind the manager itself also registers on each session; start and stop are ignored.
struct LifecycleDelegate : Named<viewer::SessionLifecycleDelegate> {
  using Named::Named;
  void onSessionStarted(const WeakSessionManager&, int) override {}
  void onSessionStopped(const WeakSessionManager&, int) override {}
};

// Log lines are dropped.
struct LogDelegate : Named<viewer::SessionLogDelegate> {
  using Named::Named;
  void onLog(const WeakSessionManager&, int, const std::string&, unsigned int,
             const std::string&) override {}
};

// State changes are ignored.
struct StateDelegate : Named<viewer::SessionStateDelegate> {
  using Named::Named;
  void onStateChanged(const WeakSessionManager&, int, viewer::SessionState) override {}
};

// Server clipboard changes are ignored.
struct ClipboardDelegate : Named<viewer::SessionClipboardDelegate> {
  using Named::Named;
  void onServerClipboardChange(const WeakSessionManager&, int, const std::string&) override {}
};

// Remembered by the tests but never handed to a session, so its calls are never expected.
struct CursorDelegate : Named<viewer::SessionCursorDelegate> {
  using Named::Named;
  void onCursorUpdate(const WeakSessionManager&, int,
                      const std::shared_ptr<viewer::Cursor>&) override {}
};

// Region and size updates are ignored.
struct FrameBufferDelegate : Named<viewer::SessionFrameBufferDelegate> {
  using Named::Named;
  void onRegionUpdate(const WeakSessionManager&, int, short, short, short, short) override {}
  void onSizeChange(const WeakSessionManager&, int, unsigned short, unsigned short) override {}
};

// Providers carry no name; a session's record shows them only by kind, as in "setProvider
// commandString".
struct CommandStringProvider : viewer::SessionCommandStringProvider {
  std::string getCommandString(int) override { return ""; }
};

// Reports no key, returns an empty one and drops any key set, so a session asking it learns
// nothing.
struct KeyProvider : viewer::SessionKeyProvider {
  bool hasKey(const WeakSessionManager&, int) override { return false; }
  util::WipedString getKey(const WeakSessionManager&, int) override { return {}; }
  void setKey(const WeakSessionManager&, int, const util::WipedString&) override {}
};

// Every has-query answers false, getters return empty values and setters drop what they get.
struct MetaDataProvider : viewer::SessionMetaDataProvider {
  bool hasUsername(const WeakSessionManager&, int) override { return false; }
  std::string getUsername(const WeakSessionManager&, int) override { return ""; }
  void setUsername(const WeakSessionManager&, int, const std::string&) override {}
  bool hasPassword(const WeakSessionManager&, int) override { return false; }
  util::WipedString getPassword(const WeakSessionManager&, int) override { return {}; }
  void setPassword(const WeakSessionManager&, int, const util::WipedString&) override {}
  bool hasSessionKey(const WeakSessionManager&, int) override { return false; }
  std::string getSessionKey(const WeakSessionManager&, int) override { return ""; }
  void setSessionKey(const WeakSessionManager&, int, const std::string&) override {}
  bool hasServerIdentity(const WeakSessionManager&, int, const std::string&) override {
    return false;
  }
};

// Always answers QualityAutomatic and ignores any quality set.
struct QualityProvider : viewer::SessionQualityProvider {
  viewer::SessionQuality getQuality(const WeakSessionManager&, int) override {
    return viewer::QualityAutomatic;
  }
  void setQuality(const WeakSessionManager&, int, viewer::SessionQuality) override {}
};

// One delegate of every kind and one provider of every kind, with the
// names "L", "G", "S", "C", "U" and "F"; `keep` holds further objects a test
// makes for as long as these live.
struct Objects {
  std::shared_ptr<LifecycleDelegate> lifecycle = std::make_shared<LifecycleDelegate>("L");
  std::shared_ptr<LogDelegate> log = std::make_shared<LogDelegate>("G");
  std::shared_ptr<StateDelegate> state = std::make_shared<StateDelegate>("S");
  std::shared_ptr<ClipboardDelegate> clipboard = std::make_shared<ClipboardDelegate>("C");
  // Made like the rest, but no test expects it in a session's calls.
  std::shared_ptr<CursorDelegate> cursor = std::make_shared<CursorDelegate>("U");
  std::shared_ptr<FrameBufferDelegate> frameBuffer = std::make_shared<FrameBufferDelegate>("F");
  std::shared_ptr<CommandStringProvider> commandString = std::make_shared<CommandStringProvider>();
  // Not used by rememberEverything; only expired key providers appear in the tests.
  std::shared_ptr<KeyProvider> key = std::make_shared<KeyProvider>();
  std::shared_ptr<MetaDataProvider> metaData = std::make_shared<MetaDataProvider>();
  std::shared_ptr<QualityProvider> quality = std::make_shared<QualityProvider>();
  // Holds objects of any type through shared_ptr<void>, so a test's extra delegates stay alive,
  // and the manager's weak pointers to them stay valid, for as long as this Objects lives.
  std::vector<std::shared_ptr<void>> keep;
};

}  // namespace managertest

#endif  // TESTS_SESSION_MANAGER_TESTDELEGATES_H
