// The command tasks through which the session manager reaches a running
// session: one class per session command, each a small value holding copies
// of the command's values, queued on the session's executor and run there
// once, where run makes exactly one ISession call with those values. A
// broadcast copies a task for each target session.
//
// Delegates and providers are held weakly, so a queued task never keeps an
// application object alive; the frame buffer is held strongly. User names,
// passwords and keys are held as util::WipedString: every copy is zeroed when
// it is freed.
//
// Every run does nothing when the runner's session pointer is empty (after
// the session's tear-down). Tasks catch nothing. Fields are written only by
// the constructors, so tasks need no lock.
//
// The classes are kept together: each is a few lines that only carry values,
// and they are read side by side with ISession's commands.
#ifndef MANAGER_MANAGERTASK_H
#define MANAGER_MANAGERTASK_H

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "QovBearer.h"
#include "QovViewerSDK.h"
#include "pointerevent/PointerEvent.h"
#include "session/ISession.h"
#include "session/SessionQuality.h"
#include "session/SessionTask.h"
#include "util/WipedString.h"

namespace viewer {

// start.
class StartTask : public SessionTask {
 public:
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;
};

// connect.
class ConnectTask : public SessionTask {
 public:
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;
};

// disconnect.
class DisconnectTask : public SessionTask {
 public:
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;
};

// stop.
class StopTask : public SessionTask {
 public:
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;
};

// setState(StateAuthenticationQuery): no stored credentials apply, so the
// page is asked. Acts only while the session is still looking for stored
// credentials (StateAuthenticationReadStore); an answer that arrives later
// changes nothing and writes one line.
class SetCredentialsUnknownTask : public SessionTask {
 public:
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;
};

// setState with the question for the server's identity: kind 0 none stored
// (StateServerCredentialsQuery), 1 a different one stored
// (StateServerCredentialsQueryChanged), 2 one stored under other details
// (StateServerCredentialsQueryExists). Any other kind is util::Assertion
// ("run") and the session is not called. Acts only while the session is
// still reading the stored identity (StateServerCredentialsReadStore); a
// late answer changes nothing and writes one line.
class SetServerCredentialsQueryTask : public SessionTask {
 public:
  explicit SetServerCredentialsQueryTask(int32_t kind);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  int32_t mKind;
};

// setAcceptServer(accept). The name has no "Task".
class SetAcceptServer : public SessionTask {
 public:
  explicit SetAcceptServer(bool accept);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  bool mAccept;
};

// setAcceptSecurity(accept).
class SetAcceptSecurityTask : public SessionTask {
 public:
  explicit SetAcceptSecurityTask(bool accept);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  bool mAccept;
};

// setCredentials(user name, password, store user name, store password). The
// user name and password are wiped strings over `Allocator` (tests watch the
// blocks freed); the library uses SetCredentialsTask.
template <class Allocator>
class BasicSetCredentialsTask : public SessionTask {
 public:
  using Secret = util::BasicWipedString<Allocator>;

  BasicSetCredentialsTask(Secret username, Secret password, bool storeUsername,
                          bool storePassword)
      : mUsername(std::move(username)),
        mPassword(std::move(password)),
        mStoreUsername(storeUsername),
        mStorePassword(storePassword) {}

  std::string getTypeName() const override { return "SetCredentialsTask"; }

  void run(SessionTaskArgument& session) override {
    if (!session) return;
    // The session takes the user name as a plain string: a temporary only.
    session->setCredentials(mUsername.str(), asSessionSecret(mPassword), mStoreUsername,
                            mStorePassword);
  }

 private:
  static const util::WipedString& asSessionSecret(const util::WipedString& secret) {
    return secret;
  }
  template <class S>
  static util::WipedString asSessionSecret(const S& secret) {
    return util::WipedString(secret.data(), secret.size());
  }

  Secret mUsername;
  Secret mPassword;
  bool mStoreUsername;
  bool mStorePassword;
};

using SetCredentialsTask = BasicSetCredentialsTask<std::allocator<char>>;

// enableDisplayUpdates(enable).
class EnableDisplayUpdatesTask : public SessionTask {
 public:
  explicit EnableDisplayUpdatesTask(bool enable);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  bool mEnable;
};

// setQuality(quality).
class SetQualityTask : public SessionTask {
 public:
  explicit SetQualityTask(SessionQuality quality);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  SessionQuality mQuality;
};

// setPixelFormat(format); the format kept by value.
class SetPixelFormatTask : public SessionTask {
 public:
  explicit SetPixelFormatTask(const QovPixelFormat& format);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  QovPixelFormat mFormat;
};

// setParameter(name, value).
class SetParameterTask : public SessionTask {
 public:
  SetParameterTask(std::string name, std::string value);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  std::string mName;
  std::string mValue;
};

// setName(name).
class SetNameTask : public SessionTask {
 public:
  explicit SetNameTask(std::string name);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  std::string mName;
};

// setFrameBuffer(frame buffer), the frame buffer shared.
class SetFrameBufferTask : public SessionTask {
 public:
  explicit SetFrameBufferTask(std::shared_ptr<ViewerFrameBuffer> frameBuffer);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  std::shared_ptr<ViewerFrameBuffer> mFrameBuffer;
};

// registerBearer(name, initialise entry).
class RegisterBearerTask : public SessionTask {
 public:
  RegisterBearerTask(std::string name, QovBearerInitialize initialize);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  std::string mName;
  QovBearerInitialize mInitialize;
};

// provideRSAKey(key), the key text wiped when the task goes.
class ProvideRSAKeyTask : public SessionTask {
 public:
  explicit ProvideRSAKeyTask(util::WipedString key);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  util::WipedString mKey;
};

// sendKeyEvent(keysym, flags); flags 1 press, 2 release, 3 both.
class SendKeyEventTask : public SessionTask {
 public:
  SendKeyEventTask(uint32_t keysym, int32_t flags);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  uint32_t mKeysym;
  int32_t mFlags;
};

// sendCharacter(character, flags): stored flags first, called character
// first.
class SendCharacterTask : public SessionTask {
 public:
  SendCharacterTask(int32_t flags, uint32_t character);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  int32_t mFlags;
  uint32_t mCharacter;
};

// sendClipboardText(text).
class SendClipboardTextTask : public SessionTask {
 public:
  explicit SendClipboardTextTask(std::string text);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  std::string mText;
};

// sendPointerEvent(button mask, x, y) of one paced event.
class SendPointerEventTask : public SessionTask {
 public:
  explicit SendPointerEventTask(const PointerEvent& event);
  std::string getTypeName() const override;
  void run(SessionTaskArgument& session) override;

 private:
  PointerEvent mEvent;
};

// addDelegate(delegate) for the delegate kind D (one of the six), held
// weakly; an expired delegate is still handed over (the session purges it).
template <class D>
class AddDelegateTask : public SessionTask {
 public:
  explicit AddDelegateTask(std::weak_ptr<D> delegate) : mDelegate(std::move(delegate)) {}
  std::string getTypeName() const override { return "AddDelegateTask"; }
  void run(SessionTaskArgument& session) override {
    if (session) session->addDelegate(mDelegate);
  }

 private:
  std::weak_ptr<D> mDelegate;
};

// removeDelegate(delegate) for the delegate kind D, held weakly.
template <class D>
class RemoveDelegateTask : public SessionTask {
 public:
  explicit RemoveDelegateTask(std::weak_ptr<D> delegate) : mDelegate(std::move(delegate)) {}
  std::string getTypeName() const override { return "RemoveDelegateTask"; }
  void run(SessionTaskArgument& session) override {
    if (session) session->removeDelegate(mDelegate);
  }

 private:
  std::weak_ptr<D> mDelegate;
};

// setProvider(provider) for the provider kind P (one of the four), held
// weakly.
template <class P>
class SetProviderTask : public SessionTask {
 public:
  explicit SetProviderTask(std::weak_ptr<P> provider) : mProvider(std::move(provider)) {}
  std::string getTypeName() const override { return "SetProviderTask"; }
  void run(SessionTaskArgument& session) override {
    if (session) session->setProvider(mProvider);
  }

 private:
  std::weak_ptr<P> mProvider;
};

}  // namespace viewer

#endif  // MANAGER_MANAGERTASK_H
