/*
 * Defines the tasks queued on a session's executor. Each stores the engine data it was built with
 * and, when run, hands it to the matching session method, doing nothing when the session argument
 * is empty. RegionUpdateTask checks its box before a task exists, TearDownTask empties the
 * argument and queues a thread::ThrowingTask behind itself, and runSessionTask turns a queueing
 * timeout into a logged false.
 */
#include "session/SessionTask.h"

#include <utility>

#include "session/Cursor.h"
#include "session/PixelFormat.h"
#include "session/SessionStateDelegate.h"
#include "thread/Limits.h"
#include "thread/TimeoutException.h"
#include "thread/task/ThrowingTask.h"
#include "util/Assertion.h"
#include "util/Exception.h"
#include "util/Log.h"

// A refused region box: one line per check, so the report says which.
#define REGION_CHECK(expr) \
  if (!(expr)) throw util::Assertion(__FILE__, __LINE__, "regionUpdateEnd")

namespace viewer {

std::string VerifyServerIdentityTask::getTypeName() const { return "VerifyServerIdentityTask"; }

// An empty argument means there is no session to call; every run below skips its call the same
// way.
void VerifyServerIdentityTask::run(SessionTaskArgument& session) {
  if (session) session->verifyServerIdentity();
}

ValidatePasswordTask::ValidatePasswordTask(util::WipedString passphrase)
    : mPassphrase(std::move(passphrase)) {}

std::string ValidatePasswordTask::getTypeName() const { return "ValidatePasswordTask"; }

void ValidatePasswordTask::run(SessionTaskArgument& session) {
  if (session) session->validatePassword(mPassphrase);
}

DesktopResizeTask::DesktopResizeTask(unsigned short width, unsigned short height)
    : mWidth(width), mHeight(height) {}

std::string DesktopResizeTask::getTypeName() const { return "DesktopResizeTask"; }

void DesktopResizeTask::run(SessionTaskArgument& session) {
  if (session) session->desktopResize(mWidth, mHeight);
}

CredentialsTask::CredentialsTask(bool requiresUsername, bool requiresPassword)
    : mRequiresUsername(requiresUsername), mRequiresPassword(requiresPassword) {}

std::string CredentialsTask::getTypeName() const { return "CredentialsTask"; }

void CredentialsTask::run(SessionTaskArgument& session) {
  if (session) session->credentials(mRequiresUsername, mRequiresPassword);
}

RegionUpdateTask::RegionUpdateTask(short x, short y, short width, short height)
    : mX(x), mY(y), mWidth(width), mHeight(height) {}

// Rejects a box with a negative corner, or with right or bottom before left or top, through
// util::Assertion, so width and height come out non-negative. Example: left 10 and right 25 give
// width 15.
RegionUpdateTask RegionUpdateTask::fromBox(const QovRectangle& box) {
  REGION_CHECK(box.left >= 0);
  REGION_CHECK(box.top >= 0);
  REGION_CHECK(box.right >= 0);
  REGION_CHECK(box.bottom >= 0);
  REGION_CHECK(box.right >= box.left);
  REGION_CHECK(box.bottom >= box.top);
  // Both corners lie in 0..32767, so each difference does too.
  const int width = int{box.right} - int{box.left};
  const int height = int{box.bottom} - int{box.top};
  return RegionUpdateTask(box.left, box.top, static_cast<short>(width),
                          static_cast<short>(height));
}

std::string RegionUpdateTask::getTypeName() const { return "RegionUpdateTask"; }

void RegionUpdateTask::run(SessionTaskArgument& session) {
  if (session) session->regionUpdate(mX, mY, mWidth, mHeight);
}

// A null cursor is refused at construction, so run always passes a non-null Cursor to
// postCursorUpdate.
CursorUpdateTask::CursorUpdateTask(std::shared_ptr<Cursor> cursor) : mCursor(std::move(cursor)) {
  if (!mCursor) UTIL_THROW(util::Exception);
}

std::string CursorUpdateTask::getTypeName() const { return "CursorUpdateTask"; }

void CursorUpdateTask::run(SessionTaskArgument& session) {
  if (session) session->postCursorUpdate(mCursor);
}

ServerCutTextTask::ServerCutTextTask(std::string text) : mText(std::move(text)) {}

std::string ServerCutTextTask::getTypeName() const { return "ServerCutTextTask"; }

void ServerCutTextTask::run(SessionTaskArgument& session) {
  if (session) session->serverCutText(mText);
}

// The format goes through copyPixelFormat field by field, so the task holds its own record
// independent of the caller's.
ServerInitTask::ServerInitTask(unsigned short width, unsigned short height, std::string name,
                               const QovPixelFormat& format)
    : mWidth(width), mHeight(height), mName(std::move(name)), mFormat(copyPixelFormat(&format)) {}

std::string ServerInitTask::getTypeName() const { return "ServerInitTask"; }

void ServerInitTask::run(SessionTaskArgument& session) {
  if (session) session->serverInit(mWidth, mHeight, mName, mFormat);
}

SessionErrorTask::SessionErrorTask(QovViewerError error, QovBearerError bearerError)
    : mError(error), mBearerError(bearerError) {}

std::string SessionErrorTask::getTypeName() const { return "SessionErrorTask"; }

void SessionErrorTask::run(SessionTaskArgument& session) {
  if (session) session->sessionError(mError, mBearerError);
}

SessionLogTask::SessionLogTask(std::string category, unsigned int level, std::string text)
    : mCategory(std::move(category)), mLevel(level), mText(std::move(text)) {}

std::string SessionLogTask::getTypeName() const { return "SessionLogTask"; }

void SessionLogTask::run(SessionTaskArgument& session) {
  if (session) session->sessionLog(mCategory, mLevel, mText);
}

std::string CommandStringConnectionTask::getTypeName() const {
  return "CommandStringConnectionTask";
}

void CommandStringConnectionTask::run(SessionTaskArgument& session) {
  if (session) session->commandStringConnection();
}

// The delegate is held weakly, so a queued state change keeps no delegate alive; stateChanged
// receives it as a weak pointer.
StateChangedTask::StateChangedTask(std::weak_ptr<SessionStateDelegate> delegate,
                                   SessionState state)
    : mDelegate(std::move(delegate)), mState(state) {}

std::string StateChangedTask::getTypeName() const { return "StateChangedTask"; }

void StateChangedTask::run(SessionTaskArgument& session) {
  if (session) session->stateChanged(mDelegate, mState);
}

std::string TearDownTask::getTypeName() const { return "TearDownTask"; }

void TearDownTask::run(SessionTaskArgument& session) {
  // Swapping the argument into a local releases the session reference when run returns and leaves
  // the argument empty for whatever runs with it next.
  SessionTaskArgument released;
  released.swap(session);
}

// Queues the tear-down and then a thread::ThrowingTask in that order, both with thread::kNoLimit.
void TearDownTask::queueWithStop(SessionTaskExecutor& executor) {
  executor.runTaskPtr(std::make_shared<TearDownTask>(), thread::kNoLimit);
  executor.runTaskPtr(std::make_shared<thread::ThrowingTask<SessionTaskArgument>>(),
                      thread::kNoLimit);
}

bool runSessionTask(SessionTaskExecutor& executor, const std::shared_ptr<SessionTask>& task,
                    std::uint32_t limitMs) {
  // Only thread::TimeoutException is caught here; any other exception passes to the caller.
  try {
    executor.runTaskPtr(task, limitMs);
    return true;
  } catch (const thread::TimeoutException& e) {
    // A queueing timeout is logged at error level under "runTask" and reported as false instead of
    // being thrown.
    util::writeLogLine(util::kTagSession, util::kLevelError, __FILE__, __LINE__, "runTask",
                       e.what());
    return false;
  }
}

}  // namespace viewer
