// support::FakeEngine: a stand-in for the viewer engine behind its function
// table, for testing everything above the table without a network or a
// server. The code under test takes FakeEngine::initialize in place of
// QovViewerSDKInitialize and uses the table it fills as it would the real
// one; the test scripts what each connection's viewer thread does and reads
// back every call.
//
//   support::FakeEngine engine;                    // one at a time
//   engine.setScript({ScriptStep::threadStarted(),
//                     ScriptStep::serverInit(640, 480, "desk", format),
//                     ScriptStep::error(12)});
//   ... code under test: initialize, Create, ProcessCommandString ...
//   ASSERT_TRUE(engine.waitFor([&] { return engine.viewers().empty(); }));
//   EXPECT_EQ(engine.outstandingStrings(), 0);
//
// What the table does:
// - Initialise fills the table by the given size (whole entries only; 23
//   for a size below the 16-byte header or above the table, the table left
//   untouched) and answers the injected result (0 unless set).
// - Create copies the whole entries of the callback record that the given
//   size covers; null for a null or colour-map format.
// - Per viewer: the context, the native context (once: 23 for null, 27 the
//   second time), parameters, pixel format, security types (34 while
//   running, 23 for an unknown type or a negative count, nothing stored;
//   count 0 restores the default list), bearers.
// - Properties are what the test set (setProperty / setPropertyString) or a
//   script step set; 7 while running is the negotiated security type: the
//   test's value if it set one, else the first of the viewer's list.
// - ProcessCommandString answers 18 unless the text starts "qovcmd:" and
//   has a non-empty "t" field; otherwise it resets and joins a running
//   viewer thread, then starts a new one playing the next script (Connect
//   and Listen build a command string and do the same). Called from the
//   viewer thread it answers 27 and changes nothing.
// - Reset ends a running connection with 11 unless its error is already
//   decided; Destroy resets, joins and frees the viewer (from inside a
//   callback it is recorded and does nothing else).
// - Engine texts (AllocString, parameters, text properties, generated keys)
//   are counted until FreeString, which zeroes them first.
// - GenerateRSAKeys answers a fixed key text, or null when the test says so;
//   the keysym converters know ASCII, Latin-1 and the euro sign.
// Every entry and callback is recorded with its arguments and threads.
//
// Modes: Direct runs every entry at once on the caller's thread; Faithful
// hands entries from other threads to a running viewer thread and waits
// (see FakeViewer for the whole rule).
//
// Thread rule: safe from any thread; waits are bounded by kWaitLimit so a
// broken test fails instead of hanging.
#ifndef SUPPORT_SDK_FAKEENGINE_H
#define SUPPORT_SDK_FAKEENGINE_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "QovViewerSDK.h"
#include "support/sdk/EngineCall.h"
#include "support/sdk/FakeViewer.h"
#include "support/sdk/ScriptStep.h"

namespace support {

class FakeEngine {
 public:
  enum class Mode { Direct, Faithful };

  static constexpr std::chrono::seconds kWaitLimit{30};
  static const char kGeneratedKey[];  // what GenerateRSAKeys answers

  // Becomes the engine the table's entries reach. One at a time.
  explicit FakeEngine(Mode mode = Mode::Direct);
  // Destroys the viewers the application left (reset, join, free).
  ~FakeEngine();

  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  // The stand-in for QovViewerSDKInitialize.
  static QovViewerError initialize(QovViewerSDK* sdk, size_t size);

  Mode mode() const { return mMode; }

  // Set up by the test.
  void setInitializeResult(QovViewerError result);
  // The script of every later connection (replacing any queued ones).
  void setScript(const Script& script);
  // Queues a script: each connection takes the oldest queued one, and the
  // last one stays for every connection after it.
  void addScript(const Script& script);
  void setProperty(QovViewerProperty key, int32_t value);
  void setPropertyString(QovViewerProperty key, const std::string& text);
  void clearPropertyString(QovViewerProperty key);  // reads as null
  void setGenerateRSAKeysFails(bool fails);

  // Read back.
  std::vector<EngineCall> calls() const;
  // The names of the recorded calls of one kind, in order.
  std::vector<std::string> callNames(EngineCall::Kind kind = EngineCall::Entry) const;
  // The recorded entries of that name.
  std::vector<EngineCall> callsOf(const std::string& name) const;
  std::vector<FakeViewer*> viewers() const;
  FakeViewer* lastViewer() const;  // null when none is alive
  int outstandingStrings() const;
  int unknownFrees() const;  // FreeString of a text the engine did not hand out

  // Waits until `condition` (called with the engine's lock held, so it must
  // not call back into the engine's read-outs) holds; false after
  // kWaitLimit. Woken by every recorded call and viewer change.
  bool waitFor(const std::function<bool()>& condition);
  // Waits until `count` entries or callbacks named `name` are recorded.
  bool waitForCalls(const std::string& name, size_t count);
  // Waits until `count` callbacks named `name` have returned.
  bool waitForReturns(const std::string& name, size_t count);

 private:
  friend class FakeViewer;
  friend struct FakeEngineTable;

  static FakeEngine* current();

  void record(EngineCall::Kind kind, const std::string& name, const std::string& args,
              QovViewer viewer, std::thread::id caller);
  void recordLocked(EngineCall::Kind kind, const std::string& name, const std::string& args,
                    QovViewer viewer, std::thread::id caller);
  Script nextScript();                 // the lock held
  FakeViewer* find(QovViewer viewer);  // the lock held; null for an unknown handle
  char* allocString(const char* text, size_t length);
  void freeString(char* text);

  const Mode mMode;

  mutable std::mutex mMutex;
  std::condition_variable mChanged;  // notified on every change under mMutex

  QovViewerError mInitializeResult = 0;
  std::vector<Script> mScripts;
  std::map<QovViewerProperty, int32_t> mProperties;
  std::map<QovViewerProperty, std::string> mPropertyStrings;
  bool mGenerateFails = false;
  std::vector<EngineCall> mCalls;
  std::set<FakeViewer*> mViewers;
  FakeViewer* mLastViewer = nullptr;
  std::map<char*, size_t> mStrings;
  int mUnknownFrees = 0;
};

}  // namespace support

#endif  // SUPPORT_SDK_FAKEENGINE_H
