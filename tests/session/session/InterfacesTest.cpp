// The interfaces carry no behaviour; what is checked here is what their
// users rely on: the delivery values, and that a class implementing two
// delegate kinds can be registered as either once converted.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/ISession.h"
#include "session/SessionClipboardDelegate.h"
#include "session/SessionCommandStringProvider.h"
#include "session/SessionCursorDelegate.h"
#include "session/SessionDestructionDelegate.h"
#include "session/SessionFrameBufferDelegate.h"
#include "session/SessionHandle.h"
#include "session/SessionKeyProvider.h"
#include "session/SessionLifecycleDelegate.h"
#include "session/SessionLogDelegate.h"
#include "session/SessionMetaDataProvider.h"
#include "session/SessionQualityProvider.h"
#include "session/SessionStateDelegate.h"

namespace {

TEST(SessionInterfaces, CallbackThreadValues) {
  EXPECT_EQ(static_cast<int>(viewer::SessionDelegate::MainThread), 0);
  EXPECT_EQ(static_cast<int>(viewer::SessionDelegate::SessionThread), 1);
  EXPECT_EQ(viewer::kAllSessions, 0);
}

// Both a state and a frame-buffer delegate, as the quality delegate is.
class TwoKinds : public viewer::SessionStateDelegate, public viewer::SessionFrameBufferDelegate {
 public:
  std::string getTypeName() const override { return "TwoKinds"; }
  void onDelegateAdded(const viewer::WeakSessionManager&, int) override {}
  CallbackThread getCallbackThread() override { return SessionThread; }
  void onStateChanged(const viewer::WeakSessionManager&, int, viewer::SessionState) override {}
  void onRegionUpdate(const viewer::WeakSessionManager&, int, short, short, short, short) override {
  }
  void onSizeChange(const viewer::WeakSessionManager&, int, unsigned short,
                    unsigned short) override {}
};

// Records which overload a registration reached.
struct Registrations {
  std::vector<std::string> kinds;
  void add(const std::weak_ptr<viewer::SessionStateDelegate>&) { kinds.push_back("state"); }
  void add(const std::weak_ptr<viewer::SessionFrameBufferDelegate>&) {
    kinds.push_back("frame buffer");
  }
};

TEST(SessionInterfaces, TwoKindsRegisterAsTheKindNamed) {
  const auto delegate = std::make_shared<TwoKinds>();
  Registrations registrations;
  registrations.add(std::weak_ptr<viewer::SessionStateDelegate>(delegate));
  registrations.add(std::weak_ptr<viewer::SessionFrameBufferDelegate>(delegate));
  EXPECT_EQ(registrations.kinds, (std::vector<std::string>{"state", "frame buffer"}));
}

}  // namespace
