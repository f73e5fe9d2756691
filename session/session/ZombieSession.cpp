/*
 * Builds an ISession that answers from values copied out of another session and does nothing else.
 * The snapshot constructor reads them through that session's getters, and the pixel formats go
 * through copyPixelFormat. The default constructor fills the same fields with fixed values and
 * formats prepared by initPixelFormat. Every command and handler body is empty. disconnect is the
 * one call that reaches outward, and it does so through the destruction event. Each field except
 * the event is const, so nothing written after construction can change an answer.
 */
#include "session/ZombieSession.h"

#include "session/PixelFormat.h"

namespace viewer {

namespace {

// Gives the default zombie's two formats whatever initPixelFormat sets, rather than whatever
// default construction of the struct leaves in them.
QovPixelFormat emptyPixelFormat() {
  QovPixelFormat format;
  initPixelFormat(format);
  return format;
}

// The getter's returned value binds to the reference and lives until the end of the full
// expression in the initializer, so the address handed to copyPixelFormat stays valid for the
// whole copy.
QovPixelFormat copyOf(const QovPixelFormat& format) {
  return copyPixelFormat(&format);
}

}  // namespace

// Every field is set explicitly because all but the event are const and can never be assigned
// later. The bearer error and the handle are plain 0, and quality starts as QualityAutomatic.
ZombieSession::ZombieSession()
    : mName(),
      mEncryptionBits(0),
      mQuality(QualityAutomatic),
      mEncoding(),
      mError(QovViewerErrorNone),
      mBearerError(0),
      mConnectionTime(0),
      mState(StateIncomplete),
      mHandle(0),
      mPixelFormat(emptyPixelFormat()),
      mServerPixelFormat(emptyPixelFormat()),
      mCloseReason() {}

// Members are initialized in declaration order, not list order; the list happens to match it.
// Reordering the members therefore reorders the getter calls made on the live session. The event
// sits between mHandle and mPixelFormat and is default-constructed at that point.
ZombieSession::ZombieSession(ISession& session)
    : mName(session.getName()),
      mEncryptionBits(session.getEncryptionBits()),
      mQuality(session.getQuality()),
      mEncoding(session.getEncoding()),
      mError(session.getError()),
      mBearerError(session.getBearerError()),
      mConnectionTime(session.getConnectionTime()),
      mState(session.getState()),
      mHandle(session.getHandle()),
      mPixelFormat(copyOf(session.getPixelFormat())),
      mServerPixelFormat(copyOf(session.getServerPixelFormat())),
      mCloseReason(session.getPropertyString(QovViewerPropertyConnectionClosedReason)) {}

ZombieSession::~ZombieSession() = default;

// Copying is deleted, so a shared pointer is the way to hand a zombie around; both overloads make
// it in one allocation.
std::shared_ptr<ZombieSession> ZombieSession::create() {
  return std::make_shared<ZombieSession>();
}

std::shared_ptr<ZombieSession> ZombieSession::create(ISession& session) {
  return std::make_shared<ZombieSession>(session);
}

void ZombieSession::setup() {}
void ZombieSession::start() {}
void ZombieSession::connect() {}

// Goes through the virtual getters, so the event receives the copied handle, which is 0 for a
// default zombie. Nothing stops a second call from raising it again.
void ZombieSession::disconnect() {
  getDestructionEvent().raise(getHandle());
}

void ZombieSession::stop() {}

void ZombieSession::addDelegate(const std::weak_ptr<SessionLifecycleDelegate>&) {}
void ZombieSession::removeDelegate(const std::weak_ptr<SessionLifecycleDelegate>&) {}
void ZombieSession::addDelegate(const std::weak_ptr<SessionLogDelegate>&) {}
void ZombieSession::removeDelegate(const std::weak_ptr<SessionLogDelegate>&) {}
void ZombieSession::addDelegate(const std::weak_ptr<SessionStateDelegate>&) {}
void ZombieSession::removeDelegate(const std::weak_ptr<SessionStateDelegate>&) {}
void ZombieSession::addDelegate(const std::weak_ptr<SessionFrameBufferDelegate>&) {}
void ZombieSession::removeDelegate(const std::weak_ptr<SessionFrameBufferDelegate>&) {}
void ZombieSession::addDelegate(const std::weak_ptr<SessionClipboardDelegate>&) {}
void ZombieSession::removeDelegate(const std::weak_ptr<SessionClipboardDelegate>&) {}
void ZombieSession::addDelegate(const std::weak_ptr<SessionCursorDelegate>&) {}
void ZombieSession::removeDelegate(const std::weak_ptr<SessionCursorDelegate>&) {}
void ZombieSession::setProvider(const std::weak_ptr<SessionCommandStringProvider>&) {}
void ZombieSession::setProvider(const std::weak_ptr<SessionKeyProvider>&) {}
void ZombieSession::setProvider(const std::weak_ptr<SessionMetaDataProvider>&) {}
void ZombieSession::setProvider(const std::weak_ptr<SessionQualityProvider>&) {}

// setState ignores its argument, so this stays the state copied at construction.
SessionState ZombieSession::getState() { return mState; }
void ZombieSession::setState(SessionState) {}
std::shared_ptr<ViewerFrameBuffer> ZombieSession::getFrameBuffer() { return nullptr; }
void ZombieSession::setFrameBuffer(const std::shared_ptr<ViewerFrameBuffer>&) {}
std::string ZombieSession::getName() { return mName; }
void ZombieSession::setName(const std::string&) {}

int ZombieSession::getProperty(QovViewerProperty) { return 0; }
// Only the connection-closed reason is answered from the snapshot; getProperty answers 0 for every
// property.
std::string ZombieSession::getPropertyString(QovViewerProperty property) {
  return property == QovViewerPropertyConnectionClosedReason ? mCloseReason : std::string();
}
unsigned int ZombieSession::getEncryptionBits() { return mEncryptionBits; }
std::string ZombieSession::getEncoding() { return mEncoding; }
// Both credentials are reported as required, yet has* answers false and the getters give empty
// values, so the zombie never holds credentials.
bool ZombieSession::getRequiresUsername() { return true; }
bool ZombieSession::getRequiresPassword() { return true; }
std::string ZombieSession::getUsername() { return std::string(); }
util::WipedString ZombieSession::getPassword() { return util::WipedString(); }
bool ZombieSession::hasUsername() { return false; }
bool ZombieSession::hasPassword() { return false; }
QovViewerError ZombieSession::getError() { return mError; }
QovBearerError ZombieSession::getBearerError() { return mBearerError; }
unsigned int ZombieSession::getConnectionTime() { return mConnectionTime; }
std::string ZombieSession::getInfo() { return std::string(); }

void ZombieSession::setParameter(const std::string&, const std::string&) {}
void ZombieSession::enableDisplayUpdates(bool) {}
// Returns a copy of the const member; callers cannot change what later calls see.
QovPixelFormat ZombieSession::getPixelFormat() { return mPixelFormat; }
void ZombieSession::setPixelFormat(const QovPixelFormat&) {}
void ZombieSession::setQuality(SessionQuality) {}
SessionQuality ZombieSession::getQuality() { return mQuality; }
QovPixelFormat ZombieSession::getServerPixelFormat() const { return mServerPixelFormat; }
void ZombieSession::setCredentials(const std::string&, const util::WipedString&, bool, bool) {}
void ZombieSession::setAcceptSecurity(bool) {}
void ZombieSession::setAcceptServer(bool) {}
void ZombieSession::sendClipboardText(const std::string&) {}
void ZombieSession::sendPointerEvent(int, unsigned short, unsigned short) {}
void ZombieSession::sendKeyEvent(unsigned int, int) {}
void ZombieSession::sendCharacter(unsigned int, int) {}
void ZombieSession::registerBearer(const std::string&, QovBearerInitialize) {}
int ZombieSession::getHandle() { return mHandle; }

void ZombieSession::commandStringConnection() {}
void ZombieSession::sessionLog(const std::string&, unsigned int, const std::string&) {}
void ZombieSession::sessionError(QovViewerError, QovBearerError) {}
void ZombieSession::serverInit(unsigned short, unsigned short, const std::string&,
                               const QovPixelFormat&) {}
void ZombieSession::regionUpdate(short, short, short, short) {}
void ZombieSession::credentials(bool, bool) {}
void ZombieSession::desktopResize(unsigned short, unsigned short) {}
void ZombieSession::verifyServerIdentity() {}
void ZombieSession::validatePassword(const util::WipedString&) {}
void ZombieSession::serverCutText(const std::string&) {}
void ZombieSession::postCursorUpdate(const std::shared_ptr<Cursor>&) {}
void ZombieSession::provideRSAKey(const util::WipedString&) {}
void ZombieSession::stateChanged(const std::weak_ptr<SessionStateDelegate>&, SessionState) {}

// Snapshots this zombie through its own getters. Each getter returns the stored value, so the new
// zombie repeats the same values, close reason included, but gets a fresh event.
std::shared_ptr<ISession> ZombieSession::createZombie() {
  return create(*this);
}

// The event is the only non-const member, so this reference is how a subscriber gets attached or
// replaced.
ISession::DestructionEvent& ZombieSession::getDestructionEvent() {
  return mDestructionEvent;
}

}  // namespace viewer
