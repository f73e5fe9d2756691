// support::FakeViewer: one viewer of the fake engine (see FakeEngine). It
// keeps what the application handed it through the table (callback record,
// contexts, parameters, pixel format, security types, bearers, command
// string) and, while a connection runs, a real viewer thread that plays the
// test's script through the application's callbacks.
//
// Calling rule of its entries, as the engine's: before the viewer thread
// runs, and always in direct mode, an entry acts at once on the calling
// thread. In faithful mode, while the thread runs, an entry called from
// another thread is handed to the viewer thread and the caller waits until it
// has run (FrameBufferRendered and ValidatePasswordResult do not wait;
// Reset, and ProcessCommandString, Connect, Listen and Destroy, which reset
// and join the thread, act on the caller's thread in both modes). On
// the viewer thread an entry acts at once, except that an entry of kind 1
// made from inside a callback is queued and runs after the callback returns.
//
// The read-outs below are safe from any thread. Owned by the FakeEngine;
// valid until the application's QovViewerDestroy.
#ifndef SUPPORT_SDK_FAKEVIEWER_H
#define SUPPORT_SDK_FAKEVIEWER_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QovViewerSDK.h"
#include "support/sdk/ScriptStep.h"

namespace support {

class FakeEngine;

class FakeViewer {
 public:
  // The application's answers, as the viewer last received them.
  struct Answers {
    int identityAnswers = 0;
    int32_t identityAccepted = 0;
    int credentialsAnswers = 0;
    int32_t credentialsCancelled = 0;
    std::string userName;
    std::string password;
    int passphraseAnswers = 0;
    int32_t passphraseValid = 0;
    int ignored = 0;  // answers with no question pending
  };

  QovViewer handle() { return reinterpret_cast<QovViewer>(this); }

  QovViewerCallbacks callbacks() const;
  void* context() const;
  void* nativeContext() const;
  std::map<std::string, std::string> parameters() const;
  std::vector<int32_t> securityTypes() const;
  std::map<std::string, QovBearerInitialize> bearers() const;
  QovPixelFormat frameBufferFormat() const { return mFrameBufferFormat; }
  bool hasPixelFormat() const;
  QovPixelFormat pixelFormat() const;
  std::string commandString() const;
  Answers answers() const;
  // Connections started (ProcessCommandString, Connect, Listen).
  int runs() const;
  bool running() const;
  // The errors reported through the error callback, in order.
  std::vector<QovViewerError> reportedErrors() const;

  // Lets a Hold step go on.
  void release();

  // Waits (bounded by the engine's limit) until the viewer thread is not
  // running. False on time-out.
  bool waitUntilEnded();

 private:
  friend class FakeEngine;
  friend struct FakeEngineTable;

  enum class Question { None, Identity, Credentials, Passphrase };
  // How an entry meets the viewer thread (see the header comment).
  enum class Kind { Read, Request, NoWait };

  struct Message {
    std::function<void()> action;
    bool done = false;
  };

  FakeViewer(FakeEngine& engine, const QovViewerCallbacks& callbacks,
             const QovPixelFormat& frameBufferFormat);
  ~FakeViewer();

  // Runs `action` (which records itself) as the calling rule says; returns
  // false when it was queued to run after the current callback.
  bool dispatch(Kind kind, const std::function<void()>& action);
  bool onViewerThread() const;  // the engine's lock held
  bool insideCallback() const;

  // Entry behaviours used by FakeEngine's table.
  QovViewerError processCommandString(const std::string& text);
  void reset();
  void resetAndJoin();  // not on the viewer thread
  void answerIdentity(int32_t accepted);
  void answerCredentials(int32_t cancel, const char* userName, const char* password);
  void answerPassphrase(int32_t valid);
  // Takes the engine's lock; keeps the answer with `record` while
  // `question` waits for one, else counts it as ignored.
  void takeAnswer(Question question, const std::function<void()>& record);
  int32_t property(QovViewerProperty key) const;

  // The viewer thread.
  void threadMain(Script script);
  bool play(const ScriptStep& step);  // false once the connection ends
  void ask(Question question, const std::function<void()>& callback);
  // Processes handed-over entries until `ready` holds (true) or the
  // connection's error is decided (false). The engine's lock is not held.
  bool waitFor(const std::function<bool()>& ready);
  void decideError(QovViewerError error);  // the engine's lock held
  void drawRectangle(const ScriptStep& step);
  // Records the callback and its return around `call(context)`; entries
  // queued inside it run once the outermost callback has returned.
  template <class Call>
  void callInto(const char* name, const std::string& args, Call call);
  // The same for a slot of the callback record; a null slot is not taken.
  template <class Slot, class... Args>
  void callback(const char* name, const std::string& args, Slot slot, Args... values);
  void runDeferred();

  FakeEngine& mEngine;
  const QovViewerCallbacks mCallbacks;
  const QovPixelFormat mFrameBufferFormat;

  // Guarded by the engine's lock.
  void* mContext = nullptr;
  void* mNativeContext = nullptr;
  std::map<std::string, std::string> mParameters;
  std::vector<int32_t> mSecurityTypes;
  std::map<std::string, QovBearerInitialize> mBearers;
  bool mHasPixelFormat = false;
  QovPixelFormat mPixelFormat{};
  QovPixelFormat mPixelFormatOut{};  // what GetPixelFormat hands out
  std::string mCommandString;
  std::map<QovViewerProperty, int32_t> mProperties;  // set by the script
  int mRuns = 0;
  bool mRunning = false;
  std::thread::id mThreadId;
  bool mErrorDecided = false;
  QovViewerError mError = 0;
  int mReleases = 0;  // Hold steps the test let go
  Question mQuestion = Question::None;
  Answers mAnswers;
  bool mAnswered = false;
  std::vector<QovViewerError> mReportedErrors;
  std::deque<std::shared_ptr<Message>> mHandedOver;

  std::thread mThread;  // joined only by threads other than itself

  // Viewer thread only.
  int mCallbackDepth = 0;
  std::vector<std::function<void()>> mDeferred;
};

}  // namespace support

#endif  // SUPPORT_SDK_FAKEVIEWER_H
