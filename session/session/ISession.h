// viewer::ISession: one remote-desktop session as the session manager and the
// engine-callback tasks see it. Implemented by the live session and by the
// inert zombie that stands in for a stopped one.
//
// Thread rule: every operation runs on the session's own thread, one task at
// a time, except getDestructionEvent (called from the manager's threads) and
// the addDelegate / setParameter calls the manager makes directly on the main
// thread right after set-up, before the session starts.
//
// Calling order: setup first and once; delegates, providers, the frame
// buffer, bearers and parameters in any order before or after start; the
// handler operations only from the engine-callback tasks; stop last.
//
// Delegates and providers are held weakly. addDelegate / removeDelegate are
// overloaded on the delegate kind: a class implementing two kinds must be
// converted to the kind meant before the call.
//
// Secrets (passwords, the RSA key text) cross this interface only as
// util::WipedString.
#ifndef SESSION_ISESSION_H
#define SESSION_ISESSION_H

#include <memory>
#include <string>

#include "QovViewerSDK.h"
#include "session/SessionQuality.h"
#include "session/SessionState.h"
#include "thread/task/Event.h"
#include "util/WipedString.h"

namespace viewer {

class Cursor;
class ViewerFrameBuffer;
class SessionLifecycleDelegate;
class SessionLogDelegate;
class SessionStateDelegate;
class SessionFrameBufferDelegate;
class SessionClipboardDelegate;
class SessionCursorDelegate;
class SessionCommandStringProvider;
class SessionKeyProvider;
class SessionMetaDataProvider;
class SessionQualityProvider;

class ISession {
 public:
  using DestructionEvent = Event<impl::Args1<int>>;

  virtual ~ISession() = default;

  // Lifecycle.
  virtual void setup() = 0;
  virtual void start() = 0;
  virtual void connect() = 0;
  virtual void disconnect() = 0;
  virtual void stop() = 0;

  // Delegates: a state delegate is told the current state when added, a
  // frame-buffer delegate the frame-buffer size when there is one. Adding
  // twice means two calls; removing once removes every registration and
  // purges the kind's entries whose delegate has gone.
  virtual void addDelegate(const std::weak_ptr<SessionLifecycleDelegate>& delegate) = 0;
  virtual void removeDelegate(const std::weak_ptr<SessionLifecycleDelegate>& delegate) = 0;
  virtual void addDelegate(const std::weak_ptr<SessionLogDelegate>& delegate) = 0;
  virtual void removeDelegate(const std::weak_ptr<SessionLogDelegate>& delegate) = 0;
  virtual void addDelegate(const std::weak_ptr<SessionStateDelegate>& delegate) = 0;
  virtual void removeDelegate(const std::weak_ptr<SessionStateDelegate>& delegate) = 0;
  virtual void addDelegate(const std::weak_ptr<SessionFrameBufferDelegate>& delegate) = 0;
  virtual void removeDelegate(const std::weak_ptr<SessionFrameBufferDelegate>& delegate) = 0;
  virtual void addDelegate(const std::weak_ptr<SessionClipboardDelegate>& delegate) = 0;
  virtual void removeDelegate(const std::weak_ptr<SessionClipboardDelegate>& delegate) = 0;
  virtual void addDelegate(const std::weak_ptr<SessionCursorDelegate>& delegate) = 0;
  virtual void removeDelegate(const std::weak_ptr<SessionCursorDelegate>& delegate) = 0;

  // Providers; the command-string provider may let a started session begin
  // connecting.
  virtual void setProvider(const std::weak_ptr<SessionCommandStringProvider>& provider) = 0;
  virtual void setProvider(const std::weak_ptr<SessionKeyProvider>& provider) = 0;
  virtual void setProvider(const std::weak_ptr<SessionMetaDataProvider>& provider) = 0;
  virtual void setProvider(const std::weak_ptr<SessionQualityProvider>& provider) = 0;

  // State, with its log line and state-delegate calls.
  virtual SessionState getState() = 0;
  virtual void setState(SessionState state) = 0;

  // The frame buffer the engine draws into (empty until set); setting it may
  // let a started session begin connecting.
  virtual std::shared_ptr<ViewerFrameBuffer> getFrameBuffer() = 0;
  virtual void setFrameBuffer(const std::shared_ptr<ViewerFrameBuffer>& frameBuffer) = 0;

  virtual std::string getName() = 0;
  virtual void setName(const std::string& name) = 0;

  // Getters.
  virtual int getProperty(QovViewerProperty property) = 0;
  virtual std::string getPropertyString(QovViewerProperty property) = 0;
  virtual unsigned int getEncryptionBits() = 0;
  virtual std::string getEncoding() = 0;
  virtual bool getRequiresUsername() = 0;
  virtual bool getRequiresPassword() = 0;
  virtual std::string getUsername() = 0;
  virtual util::WipedString getPassword() = 0;
  virtual bool hasUsername() = 0;
  virtual bool hasPassword() = 0;
  virtual QovViewerError getError() = 0;
  virtual QovBearerError getBearerError() = 0;
  virtual unsigned int getConnectionTime() = 0;
  virtual std::string getInfo() = 0;

  // Commands.
  virtual void setParameter(const std::string& name, const std::string& value) = 0;
  virtual void enableDisplayUpdates(bool enable) = 0;
  virtual QovPixelFormat getPixelFormat() = 0;
  virtual void setPixelFormat(const QovPixelFormat& format) = 0;
  virtual void setQuality(SessionQuality quality) = 0;
  virtual SessionQuality getQuality() = 0;
  virtual QovPixelFormat getServerPixelFormat() const = 0;
  virtual void setCredentials(const std::string& username, const util::WipedString& password,
                              bool storeUsername, bool storePassword) = 0;
  virtual void setAcceptSecurity(bool accept) = 0;
  virtual void setAcceptServer(bool accept) = 0;
  virtual void sendClipboardText(const std::string& text) = 0;
  virtual void sendPointerEvent(int buttonMask, unsigned short x, unsigned short y) = 0;
  // flags: 1 press, 2 release, 3 both.
  virtual void sendKeyEvent(unsigned int keysym, int flags) = 0;
  virtual void sendCharacter(unsigned int character, int flags) = 0;
  virtual void registerBearer(const std::string& name, QovBearerInitialize initialize) = 0;
  virtual int getHandle() = 0;

  // Steps and handlers of engine callbacks, run by the session's tasks.
  virtual void commandStringConnection() = 0;
  virtual void sessionLog(const std::string& category, unsigned int level,
                          const std::string& text) = 0;
  virtual void sessionError(QovViewerError error, QovBearerError bearerError) = 0;
  virtual void serverInit(unsigned short width, unsigned short height, const std::string& name,
                          const QovPixelFormat& format) = 0;
  virtual void regionUpdate(short x, short y, short width, short height) = 0;
  virtual void credentials(bool requiresUsername, bool requiresPassword) = 0;
  virtual void desktopResize(unsigned short width, unsigned short height) = 0;
  virtual void verifyServerIdentity() = 0;
  // The server's passphrase, to be confirmed by the page; never kept once
  // answered.
  virtual void validatePassword(const util::WipedString& passphrase) = 0;
  virtual void serverCutText(const std::string& text) = 0;
  virtual void postCursorUpdate(const std::shared_ptr<Cursor>& cursor) = 0;
  virtual void provideRSAKey(const util::WipedString& key) = 0;
  virtual void stateChanged(const std::weak_ptr<SessionStateDelegate>& delegate,
                            SessionState state) = 0;

  // A zombie answering getters from a snapshot of this session.
  virtual std::shared_ptr<ISession> createZombie() = 0;
  // Raised with the handle when the session object is destroyed.
  virtual DestructionEvent& getDestructionEvent() = 0;
};

}  // namespace viewer

#endif  // SESSION_ISESSION_H
