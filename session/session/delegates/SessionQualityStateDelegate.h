// viewer::SessionQualityStateDelegate: the quality policy of one session. It
// keeps the requested level (what the page and the quality provider set and
// read) and the effective level configured in the engine, and raises the
// effective level while the connection runs:
//   requested 0  -> effective 0, the server's own pixel format;
//   requested 1  -> effective 3 (8-bit "ZRLE") until the whole frame has
//                   been received, then 1 (32-bit "ZRLE"); on a 3.x server 1;
//   requested 2  -> effective 3, never raised;
//   requested 3  -> effective 3 until the whole frame has been received over
//                   a line faster than 2999 kbit/s, then 2 (32-bit "JRLE");
//                   on a 3.x server the request falls back to 0.
// A size report starts levels 1 and 3 again from the 8-bit format. The line
// speed (engine property 6, bit/s) is read each time it decides a raise. The
// engine is configured through the session manager's commands, and only
// while the session is in StatePreparingDesktop or StateConnected.
//
// The session adds it as a state and frame-buffer delegate when it starts
// and routes getQuality, setQuality and the quality provider to it. Owned by
// its session; called only on the session thread. Holds the manager and the
// provider weakly.
#ifndef SESSION_DELEGATES_SESSIONQUALITYSTATEDELEGATE_H
#define SESSION_DELEGATES_SESSIONQUALITYSTATEDELEGATE_H

#include <memory>
#include <string>

#include "QovViewerSDK.h"
#include "session/ISessionOwner.h"
#include "session/SessionFrameBufferDelegate.h"
#include "session/SessionQuality.h"
#include "session/SessionQualityProvider.h"
#include "session/SessionStateDelegate.h"
#include "session/delegates/FrameCoverage.h"

namespace viewer {

class SessionQualityStateDelegate : public SessionStateDelegate,
                                    public SessionFrameBufferDelegate {
 public:
  // The two engine formats of the effective levels.
  static const QovPixelFormat& trueColour32();
  static const QovPixelFormat& colour8();
  // Line speed (bit/s, engine property 6) above which 3 is raised to 2:
  // 2999 kbit/s.
  static constexpr int kFastLineKbps = 2999;

  // `owner` may be empty (no manager): the engine is then never configured.
  explicit SessionQualityStateDelegate(std::shared_ptr<ISessionOwner> owner);
  static std::shared_ptr<SessionQualityStateDelegate> create(std::shared_ptr<ISessionOwner> owner);

  // "SessionQualityStateDelegate".
  std::string getTypeName() const override;
  // Keeps the manager and the handle; configures the engine when the
  // session is already preparing the desktop or connected.
  void onDelegateAdded(const WeakSessionManager& manager, int handle) override;
  // SessionThread.
  CallbackThread getCallbackThread() override;
  // On StatePreparingDesktop reads the server's major version and asks the
  // provider for the level.
  void onStateChanged(const WeakSessionManager& manager, int handle, SessionState state) override;
  void onRegionUpdate(const WeakSessionManager& manager, int handle, short x, short y, short width,
                      short height) override;
  void onSizeChange(const WeakSessionManager& manager, int handle, unsigned short width,
                    unsigned short height) override;

  // The requested level.
  SessionQuality getQuality() const { return mRequestedQuality; }
  SessionQuality getEffectiveQuality() const { return mEffectiveQuality; }
  // A new requested level; an unchanged one does nothing. The provider is
  // told the level settled on while the desktop is prepared or connected.
  void setQuality(SessionQuality level);
  // Asks the provider for the level at once when the desktop is prepared or
  // connected.
  void setProvider(const std::weak_ptr<SessionQualityProvider>& provider);

 private:
  bool connected() const;  // StatePreparingDesktop or StateConnected
  void applyQuality(SessionQuality level);
  void configureSession();
  void upgradeSession();

  const std::shared_ptr<ISessionOwner> mOwner;
  std::weak_ptr<SessionQualityProvider> mQualityProvider;
  WeakSessionManager mManager;
  int mHandle = 0;
  SessionQuality mPreviousRequestedQuality = QualityAutomatic;
  SessionQuality mRequestedQuality = QualityAutomatic;
  SessionQuality mPreviousEffectiveQuality = QualityAutomatic;
  SessionQuality mEffectiveQuality = QualityAutomatic;
  SessionState mLastState = StateIdle;
  int mServerMajorVersion = 3;  // until read on entering StatePreparingDesktop
  FrameCoverage mCoverage;      // since the last size report
  int mLineSpeed = 0;           // bit/s, read whenever it decides a raise
};

}  // namespace viewer

#endif  // SESSION_DELEGATES_SESSIONQUALITYSTATEDELEGATE_H
