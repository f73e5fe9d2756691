/*
 * Turns a requested quality level into engine settings in three steps: setQuality maps the request
 * to an effective level, applyQuality records that level, and while connected configureSession
 * sends the matching encoding name and pixel format through the owner. Frame events drive the
 * raise. onSizeChange starts the frame coverage over and, for the raisable requests, drops back to
 * the 8-bit level. onRegionUpdate adds each region and calls upgradeSession, which raises the
 * effective level once the coverage is complete. Both setters keep the value from before the call,
 * so a repeated level is noticed and skipped.
 */
#include "session/delegates/SessionQualityStateDelegate.h"

#include <utility>

#include "session/PixelFormat.h"
#include "util/Assertion.h"

namespace viewer {

namespace {

constexpr QovViewerProperty kPropertyMajorVersion = 2;
constexpr QovViewerProperty kPropertyLineSpeed = 6;
constexpr char kPreferredEncoding[] = "PreferredEncoding";

}  // namespace

// Function-local statics, built once on first use and shared by every delegate; configureSession
// hands them to the owner's setPixelFormat.
const QovPixelFormat& SessionQualityStateDelegate::trueColour32() {
  static const QovPixelFormat format = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
  return format;
}

const QovPixelFormat& SessionQualityStateDelegate::colour8() {
  static const QovPixelFormat format = {8, 8, 0, 1, 7, 7, 3, 5, 2, 0};
  return format;
}

SessionQualityStateDelegate::SessionQualityStateDelegate(std::shared_ptr<ISessionOwner> owner)
    : mOwner(std::move(owner)) {}

std::shared_ptr<SessionQualityStateDelegate> SessionQualityStateDelegate::create(
    std::shared_ptr<ISessionOwner> owner) {
  return std::make_shared<SessionQualityStateDelegate>(std::move(owner));
}

std::string SessionQualityStateDelegate::getTypeName() const {
  return "SessionQualityStateDelegate";
}

SessionDelegate::CallbackThread SessionQualityStateDelegate::getCallbackThread() {
  return SessionThread;
}

// The engine is configured only in these two states; mLastState is the last state heard in
// onStateChanged.
bool SessionQualityStateDelegate::connected() const {
  return mLastState == StatePreparingDesktop || mLastState == StateConnected;
}

void SessionQualityStateDelegate::onDelegateAdded(const WeakSessionManager& manager, int handle) {
  mManager = manager;
  mHandle = handle;
  // A delegate added late catches up at once; on a first add mLastState is still StateIdle, so
  // nothing is sent.
  if (connected()) configureSession();
}

void SessionQualityStateDelegate::onStateChanged(const WeakSessionManager& manager, int,
                                                 SessionState state) {
  // Stored first, so connected() is already true for any configuration that the setQuality call
  // below triggers.
  mLastState = state;
  if (state != StatePreparingDesktop) return;
  if (const auto alive = manager.lock()) {
    // Read only while the manager is alive; until then mServerMajorVersion stays 3, which counts
    // as a 3.x server and blocks every raise.
    if (mOwner) mServerMajorVersion = mOwner->getProperty(kPropertyMajorVersion, mHandle);
  }
  if (const auto provider = mQualityProvider.lock()) {
    // Uses mHandle from onDelegateAdded; the handle argument is ignored.
    setQuality(provider->getQuality(mManager, mHandle));
  }
}

void SessionQualityStateDelegate::setProvider(
    const std::weak_ptr<SessionQualityProvider>& provider) {
  mQualityProvider = provider;
  const auto locked = provider.lock();
  if (locked && connected()) setQuality(locked->getQuality(mManager, mHandle));
}

void SessionQualityStateDelegate::setQuality(SessionQuality level) {
  // Overwritten on every call, even an unchanged one: after setQuality(X) twice, both fields hold
  // X, and configureSession reads this pair in the automatic case.
  mPreviousRequestedQuality = mRequestedQuality;
  mRequestedQuality = level;
  if (mRequestedQuality == mPreviousRequestedQuality) return;
  const bool modern = mServerMajorVersion > 3;
  switch (level) {
    case QualityAutomatic:
      applyQuality(QualityAutomatic);
      break;
    case QualityZrle32:
      if (modern) {
        applyQuality(QualityZrle8);
        upgradeSession();
      } else {
        applyQuality(QualityZrle32);
      }
      break;
    case QualityJrle32:
      applyQuality(QualityZrle8);
      break;
    case QualityZrle8:
      if (modern) {
        applyQuality(QualityZrle8);
        upgradeSession();
      } else {
        // Not possible on this server: back to automatic.
        mRequestedQuality = QualityAutomatic;
        applyQuality(QualityAutomatic);
      }
      break;
    default:
      break;  // the effective level stays
  }
  const auto provider = mQualityProvider.lock();
  // The provider hears mRequestedQuality, so after a fallback (QualityZrle8 on a 3.x server) it is
  // told QualityAutomatic, not the level asked for.
  if (provider && connected()) provider->setQuality(mManager, mHandle, mRequestedQuality);
}

void SessionQualityStateDelegate::applyQuality(SessionQuality level) {
  // Configuring only on a real change keeps repeated raises from resending the same encoding and
  // format.
  mPreviousEffectiveQuality = mEffectiveQuality;
  mEffectiveQuality = level;
  if (mEffectiveQuality != mPreviousEffectiveQuality && connected()) configureSession();
}

void SessionQualityStateDelegate::configureSession() {
  if (!connected()) throw util::Assertion(__FILE__, __LINE__, "configureSession");
  const auto alive = mManager.lock();
  // mHandle stays 0 until onDelegateAdded has run.
  if (!alive || !mOwner || mHandle == 0) return;
  switch (mEffectiveQuality) {
    case QualityZrle8:
      mOwner->setParameter(kPreferredEncoding, "ZRLE", mHandle);
      mOwner->setPixelFormat(colour8(), mHandle);
      break;
    case QualityJrle32:
      mOwner->setParameter(kPreferredEncoding, "JRLE", mHandle);
      mOwner->setPixelFormat(trueColour32(), mHandle);
      break;
    case QualityZrle32:
      mOwner->setParameter(kPreferredEncoding, "ZRLE", mHandle);
      mOwner->setPixelFormat(trueColour32(), mHandle);
      break;
    case QualityAutomatic: {
      // Only a change back to automatic restores the server's format.
      if (mRequestedQuality != QualityAutomatic ||
          mPreviousRequestedQuality == QualityAutomatic) {
        break;
      }
      const QovPixelFormat server = mOwner->getServerPixelFormat(mHandle);
      // An empty recorded server format throws rather than being sent to the engine.
      if (isPixelFormatEmpty(server)) throw util::Assertion(__FILE__, __LINE__, "configureSession");
      mOwner->setPixelFormat(server, mHandle);
      break;
    }
    default:
      break;
  }
}

void SessionQualityStateDelegate::onSizeChange(const WeakSessionManager&, int,
                                               unsigned short width, unsigned short height) {
  mCoverage.reset(width, height);
  if (mServerMajorVersion > 3 &&
      (mRequestedQuality == QualityZrle32 || mRequestedQuality == QualityZrle8)) {
    // Restarts from the 8-bit level; upgradeSession raises again only once the new frame is
    // covered.
    applyQuality(QualityZrle8);
    upgradeSession();
  }
}

void SessionQualityStateDelegate::onRegionUpdate(const WeakSessionManager&, int, short x, short y,
                                                 short width, short height) {
  mCoverage.add(x, y, width, height);
  // Every region on a server above 3.x retries the raise; upgradeSession returns early unless the
  // frame is covered and the effective level is QualityZrle8.
  if (mServerMajorVersion > 3) upgradeSession();
}

void SessionQualityStateDelegate::upgradeSession() {
  if (mServerMajorVersion <= 3) throw util::Assertion(__FILE__, __LINE__, "upgradeSession");
  // Once raised, the effective level is no longer QualityZrle8, so later regions change nothing.
  if (!mCoverage.covered() || mEffectiveQuality != QualityZrle8) return;
  if (mRequestedQuality == QualityZrle32) {
    applyQuality(QualityZrle32);
  } else if (mRequestedQuality == QualityZrle8) {
    // Read only when it decides: a read waits for the engine's viewer thread.
    if (const auto alive = mManager.lock()) {
      if (mOwner) mLineSpeed = mOwner->getProperty(kPropertyLineSpeed, mHandle);
    }
    // Example: a reading of 3,000,000 bit/s gives 3000, above 2999, and raises to QualityJrle32;
    // 2,999,999 gives 2999 and stays at QualityZrle8.
    if (mLineSpeed / 1000 > kFastLineKbps) applyQuality(QualityJrle32);
  }
}

}  // namespace viewer
