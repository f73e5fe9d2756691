// viewer::ZombieSession: the inert session the manager keeps under a handle
// once the live session has stopped. It answers the getters from a snapshot
// taken of the live session, ignores every command and handler, and keeps a
// destruction event through which the manager learns that the handle can go.
//
// The snapshot is read through the live session's own getters, in this
// order: name, encryption bits, quality, encoding, error, bearer error,
// connection time, state, handle, pixel format, server pixel format, and the
// reason the server gave for closing the connection (text property 30): a
// page learns of the end only once the session has stopped, so the reason
// must outlive it. Nothing else is kept: no delegates, providers, frame
// buffer, engine viewer or credentials. A default zombie (the manager's fallback when a snapshot does
// not arrive in time) answers state 1, handle 0, error 0, empty strings and
// the empty pixel format.
//
// disconnect raises the destruction event with the handle, every time it is
// called; destroying the zombie raises nothing.
//
// Never changes after construction (only the event's subscriber is
// replaced, by the manager), so its getters may be called from any thread;
// the snapshot constructor runs on the live session's thread.
#ifndef SESSION_ZOMBIESESSION_H
#define SESSION_ZOMBIESESSION_H

#include <memory>
#include <string>

#include "session/ISession.h"

namespace viewer {

class ZombieSession : public ISession {
 public:
  ZombieSession();
  // The snapshot of `session`.
  explicit ZombieSession(ISession& session);
  ~ZombieSession() override;

  ZombieSession(const ZombieSession&) = delete;
  ZombieSession& operator=(const ZombieSession&) = delete;

  static std::shared_ptr<ZombieSession> create();
  static std::shared_ptr<ZombieSession> create(ISession& session);

  // Nothing.
  void setup() override;
  void start() override;
  void connect() override;
  // Raises the destruction event with the handle.
  void disconnect() override;
  void stop() override;

  // Nothing.
  void addDelegate(const std::weak_ptr<SessionLifecycleDelegate>& delegate) override;
  void removeDelegate(const std::weak_ptr<SessionLifecycleDelegate>& delegate) override;
  void addDelegate(const std::weak_ptr<SessionLogDelegate>& delegate) override;
  void removeDelegate(const std::weak_ptr<SessionLogDelegate>& delegate) override;
  void addDelegate(const std::weak_ptr<SessionStateDelegate>& delegate) override;
  void removeDelegate(const std::weak_ptr<SessionStateDelegate>& delegate) override;
  void addDelegate(const std::weak_ptr<SessionFrameBufferDelegate>& delegate) override;
  void removeDelegate(const std::weak_ptr<SessionFrameBufferDelegate>& delegate) override;
  void addDelegate(const std::weak_ptr<SessionClipboardDelegate>& delegate) override;
  void removeDelegate(const std::weak_ptr<SessionClipboardDelegate>& delegate) override;
  void addDelegate(const std::weak_ptr<SessionCursorDelegate>& delegate) override;
  void removeDelegate(const std::weak_ptr<SessionCursorDelegate>& delegate) override;
  void setProvider(const std::weak_ptr<SessionCommandStringProvider>& provider) override;
  void setProvider(const std::weak_ptr<SessionKeyProvider>& provider) override;
  void setProvider(const std::weak_ptr<SessionMetaDataProvider>& provider) override;
  void setProvider(const std::weak_ptr<SessionQualityProvider>& provider) override;

  SessionState getState() override;
  void setState(SessionState state) override;  // nothing
  // Always empty.
  std::shared_ptr<ViewerFrameBuffer> getFrameBuffer() override;
  void setFrameBuffer(const std::shared_ptr<ViewerFrameBuffer>& frameBuffer) override;
  std::string getName() override;
  void setName(const std::string& name) override;

  int getProperty(QovViewerProperty property) override;                  // 0
  // The close reason for property 30; "" for every other.
  std::string getPropertyString(QovViewerProperty property) override;
  unsigned int getEncryptionBits() override;
  std::string getEncoding() override;
  bool getRequiresUsername() override;  // true
  bool getRequiresPassword() override;  // true
  std::string getUsername() override;           // ""
  util::WipedString getPassword() override;     // ""
  bool hasUsername() override;          // false
  bool hasPassword() override;          // false
  QovViewerError getError() override;
  QovBearerError getBearerError() override;
  unsigned int getConnectionTime() override;
  std::string getInfo() override;  // ""

  // Commands: nothing.
  void setParameter(const std::string& name, const std::string& value) override;
  void enableDisplayUpdates(bool enable) override;
  QovPixelFormat getPixelFormat() override;
  void setPixelFormat(const QovPixelFormat& format) override;
  void setQuality(SessionQuality quality) override;
  SessionQuality getQuality() override;
  QovPixelFormat getServerPixelFormat() const override;
  void setCredentials(const std::string& username, const util::WipedString& password,
                      bool storeUsername, bool storePassword) override;
  void setAcceptSecurity(bool accept) override;
  void setAcceptServer(bool accept) override;
  void sendClipboardText(const std::string& text) override;
  void sendPointerEvent(int buttonMask, unsigned short x, unsigned short y) override;
  void sendKeyEvent(unsigned int keysym, int flags) override;
  void sendCharacter(unsigned int character, int flags) override;
  void registerBearer(const std::string& name, QovBearerInitialize initialize) override;
  int getHandle() override;

  // Handlers: nothing.
  void commandStringConnection() override;
  void sessionLog(const std::string& category, unsigned int level,
                  const std::string& text) override;
  void sessionError(QovViewerError error, QovBearerError bearerError) override;
  void serverInit(unsigned short width, unsigned short height, const std::string& name,
                  const QovPixelFormat& format) override;
  void regionUpdate(short x, short y, short width, short height) override;
  void credentials(bool requiresUsername, bool requiresPassword) override;
  void desktopResize(unsigned short width, unsigned short height) override;
  void verifyServerIdentity() override;
  void validatePassword(const util::WipedString& passphrase) override;
  void serverCutText(const std::string& text) override;
  void postCursorUpdate(const std::shared_ptr<Cursor>& cursor) override;
  void provideRSAKey(const util::WipedString& key) override;
  void stateChanged(const std::weak_ptr<SessionStateDelegate>& delegate,
                    SessionState state) override;

  // A new zombie with this one's values and an event without subscriber.
  std::shared_ptr<ISession> createZombie() override;
  DestructionEvent& getDestructionEvent() override;

 private:
  // Read in this order from the live session (declaration order).
  const std::string mName;
  const unsigned int mEncryptionBits;
  const SessionQuality mQuality;
  const std::string mEncoding;
  const QovViewerError mError;
  const QovBearerError mBearerError;
  const unsigned int mConnectionTime;
  const SessionState mState;
  const int mHandle;
  DestructionEvent mDestructionEvent;  // starts without subscriber
  const QovPixelFormat mPixelFormat;
  const QovPixelFormat mServerPixelFormat;
  const std::string mCloseReason;
};

}  // namespace viewer

#endif  // SESSION_ZOMBIESESSION_H
