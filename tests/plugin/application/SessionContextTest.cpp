// One session's context: the parts it must have, what its destruction
// queues for its session, and a context that outlives its manager.
#include "application/SessionContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "application/SessionGate.h"
#include "commandstring/DirectCommandStringProvider.h"
#include "plugin/application/AppFixture.h"
#include "providers/KeyProvider.h"
#include "providers/MetaDataProvider.h"
#include "providers/QualityProvider.h"
#include "sessiondelegates/LogDelegate.h"
#include "sessiondelegates/SessionClipboardDelegate.h"
#include "sessiondelegates/SessionStateDelegate.h"
#include "support/plat/StderrCapture.h"
#include "util/Assertion.h"

namespace apptest {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Fixture whose complete() builds a full SessionContextParams for a handle; the context it borrows
// parts from is held in keep, so those parts stay alive while a test uses the record.
class SessionContextTest : public AppFixture {
 protected:
  void TearDown() override {
    keep.reset();  // its frame-buffer delegate uses the application's painter
    AppFixture::TearDown();
  }
  // A complete record for `h`, its parts borrowed from a context the
  // application manager makes (kept in `keep`) and fresh delegates.
  nacl::SessionContextParams complete(int h) {
    nacl::SessionContextParams p;
    p.setHandle(h);
    // One gate for handle h is shared by the providers and the fresh delegates, so every part of
    // the record reports to the same session.
    auto gate =
        std::make_shared<nacl::SessionGate>(h, app.get(), &sent, app.get(), app.get(), app.get());
    // The manager-made context owns the frame buffer, its delegate and the four providers, and the
    // record takes those from it rather than building its own.
    auto context = app->createSessionContext(
        h, std::make_shared<viewer::DirectCommandStringProvider>("qovcmd:v=1;t=X"),
        nacl::MetaDataProvider::create("", "", gate),
        nacl::KeyProvider::create(util::WipedString(""), gate),
        nacl::QualityProvider::create(0, gate), gate);
    p.setFrameBuffer(context->getFrameBuffer());
    // The getters hand out weak pointers; lock() succeeds here because the local context still
    // owns the parts, and the record then holds its own strong references.
    p.setFrameBufferDelegate(context->getFrameBufferDelegate().lock());
    // The log, clipboard and state delegates are new objects, not the context's, so removing one
    // in a case leaves the borrowed context untouched.
    p.setLogDelegate(nacl::LogDelegate::create(&app->getLogger()));
    p.setClipboardDelegate(nacl::SessionClipboardDelegate::create(app.get(), gate));
    p.setStateDelegate(nacl::SessionStateDelegate::create(gate.get(), gate));
    p.setCommandStringProvider(context->getCommandStringProvider().lock());
    p.setMetaDataProvider(context->getMetaDataProvider().lock());
    p.setKeyProvider(context->getKeyProvider().lock());
    p.setQualityProvider(context->getQualityProvider().lock());
    // Assigning keep releases the context made by the previous call, so repeated calls in a loop
    // hold one borrowed context at a time.
    keep = context;
    return p;
  }
  std::shared_ptr<nacl::SessionContext> keep;
};

// Each case spoils one part of an otherwise complete record and expects create to throw from the
// SessionContext constructor; the clipboard delegate is the one part that may be absent.
TEST_F(SessionContextTest, EveryRequiredPartMustBeThere) {
  using Change = std::function<void(nacl::SessionContextParams&)>;
  // "an empty state delegate" appends a null entry to a non-empty list, so a null anywhere in the
  // list is refused, not only an empty list.
  const std::vector<std::pair<std::string, Change>> cases = {
      {"handle 0", [](auto& p) { p.handle = 0; }},
      {"no frame buffer", [](auto& p) { p.frameBuffer.reset(); }},
      {"no frame-buffer delegate", [](auto& p) { p.frameBufferDelegate.reset(); }},
      {"no log delegate", [](auto& p) { p.logDelegate.reset(); }},
      {"no state delegate", [](auto& p) { p.stateDelegates.clear(); }},
      {"an empty state delegate", [](auto& p) { p.stateDelegates.push_back(nullptr); }},
      {"no command-string provider", [](auto& p) { p.commandStringProvider.reset(); }},
      {"no metadata provider", [](auto& p) { p.metaDataProvider.reset(); }},
      {"no key provider", [](auto& p) { p.keyProvider.reset(); }},
      {"no quality provider", [](auto& p) { p.qualityProvider.reset(); }},
  };
  const viewer::WeakSessionManager manager = app->getSessionManager();
  for (const auto& c : cases) {
    // A new record per case, so earlier changes never carry over and each failure is down to the
    // one change made.
    nacl::SessionContextParams p = complete(5);
    c.second(p);
    try {
      nacl::SessionContext::create(manager, p);
      // ADD_FAILURE records the case label without stopping the loop, so every case still runs.
      ADD_FAILURE() << c.first << ": made";
    } catch (const util::Assertion& e) {
      // Checking the throwing function shows the refusal came from the SessionContext constructor
      // itself.
      EXPECT_EQ(e.getFunction(), "SessionContext") << c.first;
    }
  }
  nacl::SessionContextParams withoutClipboard = complete(5);
  withoutClipboard.clipboardDelegate.reset();
  EXPECT_NO_THROW(nacl::SessionContext::create(manager, withoutClipboard));
}

TEST_F(SessionContextTest, DestructionQueuesTheRemovalsThenAnEmptyFrameBuffer) {
  app->connect(params());
  auto context = nacl::SessionContext::create(app->getSessionManager(), complete(1));
  // The borrowed context is released before the snapshot, so any calls its own destruction makes
  // fall into before and are cut away below.
  keep.reset();
  const std::vector<std::string> before = callsOf(0);
  context.reset();
  std::vector<std::string> after = callsOf(0);
  // Drops the calls already seen: with 7 calls in before, the first 7 of after go, leaving only
  // what context.reset() queued.
  after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before.size()));
  // The three delegate removals come first, in this order, and the frame buffer is cleared only
  // after them.
  EXPECT_THAT(detachments(after), ElementsAre("removeDelegate frameBuffer", "removeDelegate log",
                                              "removeDelegate state", "setFrameBuffer none"));
}

// The manager is destroyed while a context made against it survives; the context's destruction
// must report an error on stderr rather than throw.
TEST_F(SessionContextTest, AContextOutlivingItsManagerLogsAndNeverThrows) {
  app->connect(params());
  std::shared_ptr<nacl::SessionContext> context;
  {
    // The test's own handle to this manager is the local, released at the end of the block.
    auto manager = viewer::SessionManager::create(handle, options());
    ASSERT_NE(manager->createSession(), 0);
    // complete(1) still borrows from the application's manager, but this context is bound to the
    // local one.
    context = nacl::SessionContext::create(manager, complete(1));
  }
  // captureStderr runs the reset and returns what was written to stderr meanwhile, which the two
  // checks search.
  const std::string log = support::captureStderr([&] { context.reset(); });
  EXPECT_THAT(log, HasSubstr("Tolvane: Error: SessionContext.cpp:"));
  EXPECT_THAT(log, HasSubstr("~SessionContext"));
}

}  // namespace
}  // namespace apptest
