// The tasks that carry engine callbacks, and a few of the session's own
// steps, onto the session's thread. Each is a small value: built by its
// creator with copies of the callback's values (strings included; the cursor
// shared through its pointer, the state delegate held weakly), queued on the
// session's executor, and run there once, where its run makes exactly one
// ISession call with those values.
//
// Every run does nothing when the runner's session pointer is empty: a
// callback task can land in the queue between the tear-down (which empties
// the pointer) and the stop task behind it.
//
// The thirteen classes are kept together: each is a few lines that only carry
// values, and they are read side by side with the ISession handlers.
#ifndef SESSION_SESSIONTASK_H
#define SESSION_SESSIONTASK_H

#include <cstdint>
#include <memory>
#include <string>

#include "QovBearer.h"
#include "QovViewerSDK.h"
#include "session/ISession.h"
#include "thread/task/Task.h"
#include "thread/task/TaskExecutor.h"
#include "util/WipedString.h"

namespace viewer {

class Cursor;
class SessionStateDelegate;

// What a session's task runner hands every task: the session, until the
// tear-down takes it out.
using SessionTaskArgument = std::shared_ptr<ISession>;
using SessionTask = thread::Task<SessionTaskArgument>;
using SessionTaskExecutor = thread::TaskExecutor<SessionTaskArgument>;

// verifyServerIdentity.
class VerifyServerIdentityTask : public SessionTask {
 public:
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;
};

// validatePassword(passphrase): the passphrase held in wiping storage, so
// the queue slot and the task leave nothing of it behind.
class ValidatePasswordTask : public SessionTask {
 public:
  explicit ValidatePasswordTask(util::WipedString passphrase);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  util::WipedString mPassphrase;
};

// desktopResize(width, height).
class DesktopResizeTask : public SessionTask {
 public:
  DesktopResizeTask(unsigned short width, unsigned short height);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  unsigned short mWidth;
  unsigned short mHeight;
};

// credentials(requiresUsername, requiresPassword).
class CredentialsTask : public SessionTask {
 public:
  CredentialsTask(bool requiresUsername, bool requiresPassword);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  bool mRequiresUsername;
  bool mRequiresPassword;
};

// regionUpdate(x, y, width, height): a position and a size.
class RegionUpdateTask : public SessionTask {
 public:
  RegionUpdateTask(short x, short y, short width, short height);

  // The task for the changed box of an update's end ({left, top, right,
  // bottom}, right and bottom exclusive). The corners are checked in the
  // order left, top, right, bottom, each refusal a util::Assertion
  // ("regionUpdateEnd") of its own line, then the box must not be inverted
  // (right < left or bottom < top, refused the same way); the size is worked
  // out in int, so it is never negative.
  static RegionUpdateTask fromBox(const QovRectangle& box);

  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  short mX;
  short mY;
  short mWidth;
  short mHeight;
};

// postCursorUpdate(cursor), the cursor shared, not copied.
class CursorUpdateTask : public SessionTask {
 public:
  // An empty cursor throws util::Exception ("CursorUpdateTask").
  explicit CursorUpdateTask(std::shared_ptr<Cursor> cursor);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  std::shared_ptr<Cursor> mCursor;
};

// serverCutText(text).
class ServerCutTextTask : public SessionTask {
 public:
  explicit ServerCutTextTask(std::string text);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  std::string mText;
};

// serverInit(width, height, name, format); the format copied field by field.
class ServerInitTask : public SessionTask {
 public:
  ServerInitTask(unsigned short width, unsigned short height, std::string name,
                 const QovPixelFormat& format);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  unsigned short mWidth;
  unsigned short mHeight;
  std::string mName;
  QovPixelFormat mFormat;
};

// sessionError(error, bearerError).
class SessionErrorTask : public SessionTask {
 public:
  SessionErrorTask(QovViewerError error, QovBearerError bearerError);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  QovViewerError mError;
  QovBearerError mBearerError;
};

// sessionLog(category, level, text).
class SessionLogTask : public SessionTask {
 public:
  SessionLogTask(std::string category, unsigned int level, std::string text);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  std::string mCategory;
  unsigned int mLevel;
  std::string mText;
};

// commandStringConnection.
class CommandStringConnectionTask : public SessionTask {
 public:
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;
};

// stateChanged(delegate, state): the state current when the delegate was
// added, replayed to that one delegate.
class StateChangedTask : public SessionTask {
 public:
  StateChangedTask(std::weak_ptr<SessionStateDelegate> delegate, SessionState state);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  std::weak_ptr<SessionStateDelegate> mDelegate;
  SessionState mState;
};

// Takes the session out of the runner's argument (which becomes empty) and
// releases it: the session is destroyed here, on its own thread, when this
// was its last owner.
class TearDownTask : public SessionTask {
 public:
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

  // A session's stop: queues a tear-down, then the stop task that ends the
  // executor's loop, both without time limit. Tasks queued before still run
  // first; tasks queued after never run.
  static void queueWithStop(SessionTaskExecutor& executor);
};

// How long the session's log and command-string tasks wait for room.
constexpr std::uint32_t kSessionTaskWaitMs = 100;

// The session's own posting of a task that may be dropped (the log task, its
// command-string step): queues `task`, waiting at most `limitMs` for room.
// A queue still full then drops the task, writes one "Error" line (function
// "runTask", the time-out's text) and answers false. Any other exception
// passes on to the caller.
bool runSessionTask(SessionTaskExecutor& executor, const std::shared_ptr<SessionTask>& task,
                    std::uint32_t limitMs);

}  // namespace viewer

#endif  // SESSION_SESSIONTASK_H
