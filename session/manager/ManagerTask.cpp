/*
 * Defines getTypeName and run for the session command tasks. Each run forwards its stored values
 * in one ISession call when the runner's session pointer is set, and does nothing when it is
 * empty. The two answer tasks, for unknown credentials and the server credentials query, first
 * read the session's state. They move it to a query state only from the matching read-store state;
 * in any other state they leave the session as it is and write one log line through
 * ignoreLateAnswer. getTypeName returns the class name as a plain string.
 */
#include "manager/ManagerTask.h"

#include <string>
#include <utility>

#include "util/Assertion.h"
#include "util/Log.h"

namespace viewer {

namespace {

// A question answered after the session has moved on: said, not acted on.
void ignoreLateAnswer(const char* function, SessionState state) {
  // The state's name goes into the text, so the log shows how far the session had moved on when
  // the answer came.
  const std::string text = "late answer ignored in " + sessionStateName(state);
  // Written at kLevelLog rather than as an error. __LINE__ is this line for every late answer, so
  // only the function name tells the two callers apart.
  util::writeLogLine(util::kTagSession, util::kLevelLog, __FILE__, __LINE__, function,
                     text.c_str());
}

}  // namespace

std::string StartTask::getTypeName() const { return "StartTask"; }
void StartTask::run(SessionTaskArgument& session) {
  // An empty session pointer drops the command without any error. The same guard opens every run
  // below.
  if (session) session->start();
}

std::string ConnectTask::getTypeName() const { return "ConnectTask"; }
void ConnectTask::run(SessionTaskArgument& session) {
  if (session) session->connect();
}

std::string DisconnectTask::getTypeName() const { return "DisconnectTask"; }
void DisconnectTask::run(SessionTaskArgument& session) {
  if (session) session->disconnect();
}

std::string StopTask::getTypeName() const { return "StopTask"; }
void StopTask::run(SessionTaskArgument& session) {
  if (session) session->stop();
}

std::string SetCredentialsUnknownTask::getTypeName() const { return "SetCredentialsUnknownTask"; }
void SetCredentialsUnknownTask::run(SessionTaskArgument& session) {
  if (!session) return;
  // Read and set on the session thread, so no other task can change the state between this check
  // and the setState below.
  const SessionState state = session->getState();
  // Only StateAuthenticationReadStore accepts the answer. For example, a session already in
  // StateAuthenticationQuery, or one that has disconnected, is left as it is.
  if (state != StateAuthenticationReadStore) {
    ignoreLateAnswer("SetCredentialsUnknownTask", state);
    return;
  }
  // From here the session asks the page for credentials.
  session->setState(StateAuthenticationQuery);
}

SetServerCredentialsQueryTask::SetServerCredentialsQueryTask(int32_t kind) : mKind(kind) {}
std::string SetServerCredentialsQueryTask::getTypeName() const {
  return "SetServerCredentialsQueryTask";
}
void SetServerCredentialsQueryTask::run(SessionTaskArgument& session) {
  SessionState question;
  // The kind is mapped before the session pointer is checked, so a bad kind fails the check even
  // after tear-down. For example, kind 1 becomes StateServerCredentialsQueryChanged.
  switch (mKind) {
    case 0:
      question = StateServerCredentialsQuery;
      break;
    case 1:
      question = StateServerCredentialsQueryChanged;
      break;
    case 2:
      question = StateServerCredentialsQueryExists;
      break;
    default:
      // The return leaves the session untouched and keeps the unset question from being used.
      UTIL_CHECK(false);
      return;
  }
  if (!session) return;
  const SessionState state = session->getState();
  // The same rule as for unknown credentials: an answer that arrives once the stored identity has
  // been read changes nothing.
  if (state != StateServerCredentialsReadStore) {
    ignoreLateAnswer("SetServerCredentialsQueryTask", state);
    return;
  }
  // The chosen query state replaces the read-store state.
  session->setState(question);
}

SetAcceptServer::SetAcceptServer(bool accept) : mAccept(accept) {}
std::string SetAcceptServer::getTypeName() const { return "SetAcceptServer"; }
void SetAcceptServer::run(SessionTaskArgument& session) {
  if (session) session->setAcceptServer(mAccept);
}

SetAcceptSecurityTask::SetAcceptSecurityTask(bool accept) : mAccept(accept) {}
std::string SetAcceptSecurityTask::getTypeName() const { return "SetAcceptSecurityTask"; }
void SetAcceptSecurityTask::run(SessionTaskArgument& session) {
  if (session) session->setAcceptSecurity(mAccept);
}

EnableDisplayUpdatesTask::EnableDisplayUpdatesTask(bool enable) : mEnable(enable) {}
std::string EnableDisplayUpdatesTask::getTypeName() const { return "EnableDisplayUpdatesTask"; }
void EnableDisplayUpdatesTask::run(SessionTaskArgument& session) {
  if (session) session->enableDisplayUpdates(mEnable);
}

SetQualityTask::SetQualityTask(SessionQuality quality) : mQuality(quality) {}
std::string SetQualityTask::getTypeName() const { return "SetQualityTask"; }
void SetQualityTask::run(SessionTaskArgument& session) {
  if (session) session->setQuality(mQuality);
}

SetPixelFormatTask::SetPixelFormatTask(const QovPixelFormat& format) : mFormat(format) {}
std::string SetPixelFormatTask::getTypeName() const { return "SetPixelFormatTask"; }
void SetPixelFormatTask::run(SessionTaskArgument& session) {
  // The task's own copy of the format is passed, so the caller's struct may change or go after
  // posting.
  if (session) session->setPixelFormat(mFormat);
}

SetParameterTask::SetParameterTask(std::string name, std::string value)
    : mName(std::move(name)), mValue(std::move(value)) {}
std::string SetParameterTask::getTypeName() const { return "SetParameterTask"; }
void SetParameterTask::run(SessionTaskArgument& session) {
  if (session) session->setParameter(mName, mValue);
}

SetNameTask::SetNameTask(std::string name) : mName(std::move(name)) {}
std::string SetNameTask::getTypeName() const { return "SetNameTask"; }
void SetNameTask::run(SessionTaskArgument& session) {
  if (session) session->setName(mName);
}

SetFrameBufferTask::SetFrameBufferTask(std::shared_ptr<ViewerFrameBuffer> frameBuffer)
    : mFrameBuffer(std::move(frameBuffer)) {}
std::string SetFrameBufferTask::getTypeName() const { return "SetFrameBufferTask"; }
void SetFrameBufferTask::run(SessionTaskArgument& session) {
  if (session) session->setFrameBuffer(mFrameBuffer);
}

RegisterBearerTask::RegisterBearerTask(std::string name, QovBearerInitialize initialize)
    : mName(std::move(name)), mInitialize(initialize) {}
std::string RegisterBearerTask::getTypeName() const { return "RegisterBearerTask"; }
void RegisterBearerTask::run(SessionTaskArgument& session) {
  if (session) session->registerBearer(mName, mInitialize);
}

ProvideRSAKeyTask::ProvideRSAKeyTask(util::WipedString key) : mKey(std::move(key)) {}
std::string ProvideRSAKeyTask::getTypeName() const { return "ProvideRSAKeyTask"; }
void ProvideRSAKeyTask::run(SessionTaskArgument& session) {
  // The session receives a reference to the task's wiped copy; it makes its own copy if it needs
  // the key later.
  if (session) session->provideRSAKey(mKey);
}

SendKeyEventTask::SendKeyEventTask(uint32_t keysym, int32_t flags)
    : mKeysym(keysym), mFlags(flags) {}
std::string SendKeyEventTask::getTypeName() const { return "SendKeyEventTask"; }
void SendKeyEventTask::run(SessionTaskArgument& session) {
  if (session) session->sendKeyEvent(mKeysym, mFlags);
}

SendCharacterTask::SendCharacterTask(int32_t flags, uint32_t character)
    : mFlags(flags), mCharacter(character) {}
std::string SendCharacterTask::getTypeName() const { return "SendCharacterTask"; }
void SendCharacterTask::run(SessionTaskArgument& session) {
  // Both values are 32-bit integers, so the compiler accepts either order without complaint. The
  // character goes first here and the flags first in the constructor.
  if (session) session->sendCharacter(mCharacter, mFlags);
}

SendClipboardTextTask::SendClipboardTextTask(std::string text) : mText(std::move(text)) {}
std::string SendClipboardTextTask::getTypeName() const { return "SendClipboardTextTask"; }
void SendClipboardTextTask::run(SessionTaskArgument& session) {
  if (session) session->sendClipboardText(mText);
}

SendPointerEventTask::SendPointerEventTask(const PointerEvent& event) : mEvent(event) {}
std::string SendPointerEventTask::getTypeName() const { return "SendPointerEventTask"; }
void SendPointerEventTask::run(SessionTaskArgument& session) {
  // The event is unpacked only now. The session takes the mask and the coordinates as separate
  // arguments.
  if (session) session->sendPointerEvent(mEvent.getButtonMask(), mEvent.getX(), mEvent.getY());
}

}  // namespace viewer
