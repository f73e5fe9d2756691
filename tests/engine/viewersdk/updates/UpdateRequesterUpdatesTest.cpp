// When the connection asks for updates and what precedes each request:
// flow control with and without Sync, the request modes, SetEncodings and
// lossiness, pixel-format changes and their Sync, display updates on and
// off. A fake connection records the messages as text.
#include "viewersdk/updates/UpdateRequester.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/Exception.h"
#include "rfb/EncodingNames.h"
#include "viewersdk/params/ViewerParameters.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace update_requester_updates_test {

namespace {

using qovviewersdk::UpdateRequester;
using qovviewersdk::ViewerParameters;
using Lines = std::vector<std::string>;

// Answers the requester's questions from the public fields below, which each test sets before
// acting, and records every write as one text line in `out`.
class FakeConnection : public UpdateRequester::Connection {
 public:
  bool serverSupportsSync() const override { return sync; }
  bool displayUpdatesEnabled() const override { return updatesEnabled; }
  plat::Rect wholeDesktop() const override { return plat::Rect(0, 0, 64, 48); }
  int preferredEncoding() const override { return preferred; }
  int requestUpdatesEvent() const override { return mode; }
  void writeSetEncodings(int p) override { out.push_back("SetEncodings " + std::to_string(p)); }
  void applyPixelFormat() override { out.push_back("SetPixelFormat"); }
  // Each request becomes one line: "incremental" or "full", then " forced" when the extra flag is
  // set, then " part" unless the rectangle is the whole 64x48 desktop. A non-incremental forced
  // request for Rect(1, 2, 3, 4) reads "full forced part".
  void writeUpdateRequest(const plat::Rect& r, bool incremental, bool extraFlag) override {
    out.push_back(std::string(incremental ? "incremental" : "full") + (extraFlag ? " forced" : "") +
                  (r == wholeDesktop() ? "" : " part"));
  }
  // The id is written as eight hex digits and the acknowledgement flag as 0 or 1, so tests compare
  // Sync messages as exact strings.
  void writeSync(uint32_t id, bool ack) override {
    char text[32];
    snprintf(text, sizeof text, "Sync %08x %d", id, ack ? 1 : 0);
    out.push_back(text);
  }
  // The lines written since the last take().
  Lines take() {
    // Swapping with an empty vector leaves `out` empty, so the next take() returns only later
    // writes.
    Lines lines;
    lines.swap(out);
    return lines;
  }

  // Defaults: no Sync, display updates on, the `encodingJPEG` constant as preferred encoding, and
  // requests at update end.
  bool sync = false;
  bool updatesEnabled = true;
  int preferred = rfb::encodingJPEG;
  int mode = ViewerParameters::kRequestAtUpdateEnd;
  Lines out;
};

// `fake` is declared before `requester`, so it is built before the requester and destroyed after
// it.
struct Rig {
  explicit Rig(bool sync, int mode = ViewerParameters::kRequestAtUpdateEnd) : requester(&fake) {
    fake.sync = sync;
    fake.mode = mode;
    // Called after the mode is stored, so the requester reads the case's mode and not the fake's
    // default.
    requester.chooseRequestMode();
  }
  FakeConnection fake;
  UpdateRequester requester;
};

// Without Sync, flow control allows only one request to be outstanding. A second request is held
// until the update it asked for ends.
TEST(UpdateRequesterUpdatesTest, WithoutSyncOneRequestIsOutstandingAndTheNextWaitsForTheEnd) {
  Rig rig(false);
  rig.requester.requestUpdate(true);
  rig.requester.requestUpdate(true);
  EXPECT_EQ(Lines({"incremental"}), rig.fake.take()) << "the second request is deferred";
  EXPECT_TRUE(rig.requester.requestDeferred());
  rig.requester.updateStarted();
  EXPECT_EQ(Lines(), rig.fake.take()) << "mode 1: nothing at the start";
  rig.requester.updateEnded();
  EXPECT_EQ(Lines({"incremental"}), rig.fake.take()) << "the deferred request at the end";
  EXPECT_FALSE(rig.requester.requestDeferred());
  // One update began and two requests left: the first at once, the deferred one at the end.
  EXPECT_EQ(1u, rig.requester.updatesStarted());
  EXPECT_EQ(2u, rig.requester.requestsSent());
}

// With Sync there is no flow control: each call writes its request at once, and the sent count
// stays zero.
TEST(UpdateRequesterUpdatesTest, WithSyncEveryRequestIsWrittenAtOnce) {
  Rig rig(true);
  rig.requester.requestUpdate(true);
  rig.requester.requestUpdate(false);
  rig.requester.requestUpdate(true);
  EXPECT_EQ(Lines({"incremental", "full", "incremental"}), rig.fake.take());
  EXPECT_EQ(0u, rig.requester.requestsSent());
}

// `expectedMode` 0 means the next request goes out at update start and 1 means at update end. The
// device setting changes the outcome only under Detect. Under UpdateEnd, a true device setting
// still gives 1.
TEST(UpdateRequesterUpdatesTest, TheModeSaysWhetherTheNextRequestLeavesAtTheStartOrTheEnd) {
  struct Case {
    const char* name;
    int mode;
    bool deviceAtStart;
    int expectedMode;
  };
  const Case cases[] = {
      {"UpdateStart", ViewerParameters::kRequestAtUpdateStart, false, 0},
      {"UpdateEnd", ViewerParameters::kRequestAtUpdateEnd, true, 1},
      {"Detect", ViewerParameters::kRequestDetect, false, 1},
      {"Detect, device setting 5", ViewerParameters::kRequestDetect, true, 0},
  };
  for (const Case& c : cases) {
    Rig rig(true, c.mode);
    rig.requester.setDeviceRequestsAtStart(c.deviceAtStart);
    // Before the first update start the mode is still open. After that start it is settled, as the
    // check below shows.
    EXPECT_TRUE(rig.requester.requestModeStale());
    for (int i = 0; i < 3; i++) {
      rig.requester.updateStarted();
      const Lines atStart = rig.fake.take();
      rig.requester.updateEnded();
      const Lines atEnd = rig.fake.take();
      EXPECT_EQ(c.expectedMode == 0 ? Lines({"incremental"}) : Lines(), atStart) << c.name;
      EXPECT_EQ(c.expectedMode == 1 ? Lines({"incremental"}) : Lines(), atEnd) << c.name;
    }
    // The mode settled by the first update start stays in force over all three updates.
    EXPECT_EQ(c.expectedMode, rig.requester.requestAtUpdateEnd()) << c.name;
    EXPECT_FALSE(rig.requester.requestModeStale());
  }
  // A changed setting takes effect at the next update start.
  Rig rig(true, ViewerParameters::kRequestAtUpdateEnd);
  // Changing the setting alone does nothing until requestModeChanged() is called.
  rig.fake.mode = ViewerParameters::kRequestAtUpdateStart;
  rig.requester.requestModeChanged();
  rig.requester.updateStarted();
  EXPECT_EQ(Lines({"incremental"}), rig.fake.take());
}

// Each case picks an encoding and sends one request, then switches. A switch between lossy and
// lossless makes the next request full even though incremental was asked. A switch within one kind
// keeps it incremental.
TEST(UpdateRequesterUpdatesTest, SetEncodingsGoesFirstAndAChangeOfLossinessAsksForEverything) {
  struct Case {
    const char* name;
    int from, to;
    const char* secondRequest;
  };
  const Case cases[] = {
      {"lossy to lossless", rfb::encodingJPEG, rfb::encodingZRLE, "full"},
      {"lossy to lossy", rfb::encodingJPEG, rfb::encodingJRLE, "incremental"},
      {"lossless to lossy", rfb::encodingTRLE, rfb::encodingJPEG, "full"},
      {"lossless to lossless", rfb::encodingZRLE, rfb::encodingRaw, "incremental"},
  };
  for (const Case& c : cases) {
    Rig rig(true);
    rig.fake.preferred = c.from;
    rig.requester.encodingChanged();
    rig.requester.requestUpdate(true);
    // Drops the first SetEncodings and request, so only the lines after the switch are compared.
    rig.fake.take();
    rig.fake.preferred = c.to;
    rig.requester.encodingChanged();
    rig.requester.requestUpdate(true);
    EXPECT_EQ(Lines({"SetEncodings " + std::to_string(c.to), c.secondRequest}), rig.fake.take())
        << c.name;
    // Writing SetEncodings clears the pending flag, so a later request does not repeat it.
    EXPECT_FALSE(rig.requester.encodingRequestPending());
  }
  // The first request of a session: SetEncodings with the preferred
  // encoding, then the request; a lossy first choice keeps it incremental.
  Rig rig(false);
  rig.requester.encodingChanged();
  rig.requester.requestUpdate(true);
  // The number is the fake's default preferred encoding, written by writeSetEncodings.
  EXPECT_EQ(Lines({"SetEncodings 21", "incremental"}), rig.fake.take());
}

TEST(UpdateRequesterUpdatesTest, AFormatChangeBeforeAnyRequestGoesOutAtOnce) {
  for (const bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "with Sync" : "without Sync");
    Rig rig(sync);
    rig.fake.updatesEnabled = false;
    // Display updates are off, so nothing is owed and the format change below has nothing to wait
    // for.
    rig.requester.requestUpdates(false, false);  // disabled: nothing written
    rig.requester.changePixelFormat();
    EXPECT_EQ(Lines({"SetPixelFormat"}), rig.fake.take());
    EXPECT_FALSE(rig.requester.formatChangeSyncPending());
    EXPECT_FALSE(rig.requester.pixelFormatChangePending());
    rig.requester.enableDisplayUpdates(true, false);
    // Enabling writes a full request even though the fake still reports updates disabled.
    EXPECT_EQ(Lines({"full"}), rig.fake.take()) << "the first request, in the new format";
    // From the first request on, a change waits for what is owed.
    rig.requester.changePixelFormat();
    // With Sync, the change sends a forced full request followed by a Sync that does not ask for
    // an acknowledgement. Without Sync it writes nothing yet and waits for the owed update.
    EXPECT_EQ(sync ? Lines({"full forced", "Sync f023a7c4 0"}) : Lines(), rig.fake.take());
  }
  // A forced request counts as one too.
  Rig forced(true);
  // A forced request makes an update owed, just as an ordinary one does, so the following change
  // must wait for a Sync.
  forced.requester.sendForcedRequest(plat::Rect(0, 0, 64, 48));
  forced.fake.take();
  forced.requester.changePixelFormat();
  EXPECT_TRUE(forced.requester.formatChangeSyncPending());
}

TEST(UpdateRequesterUpdatesTest, AFormatChangeWithSyncWaitsForTheServersAcknowledgement) {
  Rig rig(true);
  rig.requester.requestUpdate(true);  // an update is now owed
  rig.fake.take();
  rig.requester.changePixelFormat();
  EXPECT_EQ(Lines({"full forced", "Sync f023a7c4 0"}), rig.fake.take());
  EXPECT_TRUE(rig.requester.formatChangeSyncPending());
  // Further changes and requests while the Sync is outstanding write nothing. The acknowledgement
  // then sends one SetPixelFormat and one full request.
  rig.requester.changePixelFormat();
  rig.requester.requestUpdate(true);
  rig.requester.updateEnded();
  EXPECT_EQ(Lines(), rig.fake.take()) << "nothing is requested while the Sync is outstanding";
  rig.requester.formatChangeAcknowledged();
  EXPECT_EQ(Lines({"SetPixelFormat", "full"}), rig.fake.take());
  EXPECT_FALSE(rig.requester.formatChangeSyncPending());
  // A second acknowledgement with no change pending throws plat::Exception, and nothing is
  // written.
  try {
    rig.requester.formatChangeAcknowledged();
    FAIL() << "an unexpected acknowledgement must end the session";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("Unexpected Sync ack for format change", e.what());
  }
  EXPECT_EQ(Lines(), rig.fake.take());
}

TEST(UpdateRequesterUpdatesTest, AFormatChangeWithoutSyncWaitsUntilEveryRequestedUpdateBegan) {
  Rig rig(false);
  rig.requester.requestUpdate(true);  // an update is now owed
  rig.fake.take();
  // The change is held, not written, because a request is outstanding whose update has not begun.
  rig.requester.changePixelFormat();
  EXPECT_TRUE(rig.requester.pixelFormatChangePending());
  rig.requester.requestUpdate(true);
  EXPECT_EQ(Lines(), rig.fake.take()) << "not while the owed update has not begun";
  rig.requester.updateStarted();
  EXPECT_EQ(Lines(), rig.fake.take());
  // SetPixelFormat and a full request go out together at update end, not at its start.
  rig.requester.updateEnded();
  EXPECT_EQ(Lines({"SetPixelFormat", "full"}), rig.fake.take());
  EXPECT_FALSE(rig.requester.pixelFormatChangePending());

  // In mode 0 the start does not ask for the next update while a change
  // waits.
  Rig start(false, ViewerParameters::kRequestAtUpdateStart);
  // In start mode, the update start would normally send the next request. The waiting change
  // suppresses it until the end sends the format and a full request.
  start.requester.requestUpdate(true);
  start.requester.changePixelFormat();
  start.fake.take();
  start.requester.updateStarted();
  EXPECT_EQ(Lines(), start.fake.take());
  start.requester.updateEnded();
  EXPECT_EQ(Lines({"SetPixelFormat", "full"}), start.fake.take());
}

TEST(UpdateRequesterUpdatesTest, DisplayUpdatesOnAndOff) {
  Rig rig(true);
  rig.fake.updatesEnabled = false;
  // While display updates are off, an ordinary request writes nothing, even at update end. Setting
  // the second argument lets the request out anyway.
  rig.requester.requestUpdates(true, false);
  rig.requester.updateEnded();
  EXPECT_EQ(Lines(), rig.fake.take()) << "disabled: no ordinary request";
  rig.requester.requestUpdates(true, true);
  EXPECT_EQ(Lines({"incremental"}), rig.fake.take()) << "a forced one still goes";

  // Enabling asks for a full update whether or not the connection already reports updates enabled.
  rig.requester.enableDisplayUpdates(true, false);
  EXPECT_EQ(Lines({"full"}), rig.fake.take()) << "enabling asks for the whole desktop";
  rig.fake.updatesEnabled = true;
  rig.requester.enableDisplayUpdates(true, true);
  EXPECT_EQ(Lines({"full"}), rig.fake.take());
  rig.requester.enableDisplayUpdates(false, true);
  EXPECT_EQ(Lines({"full forced"}), rig.fake.take()) << "disabling sends one forced request";
  // Disabling without the second argument sends nothing.
  rig.requester.enableDisplayUpdates(false, false);
  EXPECT_EQ(Lines(), rig.fake.take());
  // Any rectangle other than the whole desktop carries the " part" suffix.
  rig.requester.sendForcedRequest(plat::Rect(1, 2, 3, 4));
  EXPECT_EQ(Lines({"full forced part"}), rig.fake.take());
}

}  // namespace

}  // namespace update_requester_updates_test
