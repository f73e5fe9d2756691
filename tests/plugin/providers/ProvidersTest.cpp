// The key, metadata and quality providers: set from session threads while
// the browser's loop runs, reported to the page from the main thread, and
// the key never left behind in freed memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/BrowserFixture.h"
#include "providers/KeyProvider.h"
#include "providers/MetaDataProvider.h"
#include "providers/QualityProvider.h"
#include "support/plugin/PageRecorder.h"
#include "support/rfb/AllocationProbe.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A default-made weak manager; every provider call here passes it with a session handle, so the
// providers answer from their own state with no manager behind it.
const viewer::WeakSessionManager kNoManager;

// Builds the exact line a provider posts for a callback: keys in the order args, name, type, the
// args already JSON-encoded by the caller, and a trailing newline.
std::string callback(const std::string& name, const std::string& args) {
  return "{\"args\":[" + args + "],\"name\":\"" + name + "\",\"type\":\"callback\"}\n";
}

class ProvidersTest : public BrowserFixture {
 protected:
  // Runs `body` on a thread of its own, as a session's thread calls.
  static void onSessionThread(const std::function<void()>& body) { std::thread(body).join(); }

  // Collects every text the providers post; it is passed through support::unowned, so the fixture
  // keeps ownership and the recorder outlives each provider made in a test body.
  support::PageRecorder sent;
};

TEST_F(ProvidersTest, AKeyTheSessionMakesIsStoredAndReported) {
  auto provider = nacl::KeyProvider::create(util::WipedString(""), support::unowned(&sent));
  EXPECT_FALSE(provider->hasKey(kNoManager, 1));
  onSessionThread([&] { provider->setKey(kNoManager, 1, util::WipedString("00a1b2")); });
  EXPECT_TRUE(provider->hasKey(kNoManager, 1));
  EXPECT_EQ(provider->getKey(kNoManager, 1), util::WipedString("00a1b2"));
  EXPECT_THAT(sent.posted, IsEmpty());  // reported from the main thread only
  // Only pumping the browser loop runs the queued report, so the post appears after this and
  // carries the key as it was set.
  browser.pumpUntilIdle();
  EXPECT_THAT(sent.posted, ElementsAre(callback("setRSAKey", "\"00a1b2\"")));
}

TEST_F(ProvidersTest, ReportsSendTheValueSetOrTheValueHeldAsTheirKindSays) {
  auto metaData = nacl::MetaDataProvider::create("", "", support::unowned(&sent));
  auto quality = nacl::QualityProvider::create(1, support::unowned(&sent));
  onSessionThread([&] {
    metaData->setUsername(kNoManager, 1, "ann");
    metaData->setUsername(kNoManager, 1, "bob");
    quality->setQuality(kNoManager, 1, viewer::QualityJrle32);
    quality->setQuality(kNoManager, 1, viewer::QualityZrle8);
    metaData->setSessionKey(kNoManager, 1, "f1ng3rpr1nt");
  });
  browser.pumpUntilIdle();
  // Usernames report the value each call set (ann, then bob). Both quality reports run after both
  // sets and read the held value, so each sends 3 for QualityZrle8 and neither sends
  // QualityJrle32.
  EXPECT_THAT(sent.posted, ElementsAre(callback("setSessionUsername", "\"ann\""),
                                       callback("setSessionUsername", "\"bob\""),
                                       callback("setQuality", "3"), callback("setQuality", "3"),
                                       callback("setSessionKey", "\"f1ng3rpr1nt\"")));
  EXPECT_EQ(metaData->getUsername(kNoManager, 1), "bob");
  EXPECT_TRUE(metaData->hasSessionKey(kNoManager, 1));
  EXPECT_EQ(quality->getQuality(kNoManager, 1), viewer::QualityZrle8);
}

TEST_F(ProvidersTest, StartValuesAnswerAndNoPasswordIsKept) {
  auto metaData = nacl::MetaDataProvider::create("ann", "pin", support::unowned(&sent));
  EXPECT_TRUE(metaData->hasUsername(kNoManager, 1));
  EXPECT_EQ(metaData->getUsername(kNoManager, 1), "ann");
  EXPECT_EQ(metaData->getSessionKey(kNoManager, 1), "pin");
  // The identity check is false even for the same text the session key started with.
  EXPECT_FALSE(metaData->hasServerIdentity(kNoManager, 1, "pin"));
  // The password is handed over from a session thread, yet after pumping it is neither held nor
  // posted.
  onSessionThread([&] { metaData->setPassword(kNoManager, 1, util::WipedString("secret")); });
  browser.pumpUntilIdle();
  EXPECT_FALSE(metaData->hasPassword(kNoManager, 1));
  EXPECT_TRUE(metaData->getPassword(kNoManager, 1).empty());
  EXPECT_THAT(sent.posted, IsEmpty());

  auto empty = nacl::MetaDataProvider::create("", "", support::unowned(&sent));
  EXPECT_FALSE(empty->hasUsername(kNoManager, 1));
  EXPECT_FALSE(empty->hasSessionKey(kNoManager, 1));
  // An index with no callback behind it gives an empty name.
  EXPECT_EQ(nacl::MetaDataProvider::callbackName(2), "");
}

TEST_F(ProvidersTest, AProviderGoneBeforeItsReportRunsSendsNothing) {
  auto key = nacl::KeyProvider::create(util::WipedString(""), support::unowned(&sent));
  auto metaData = nacl::MetaDataProvider::create("", "", support::unowned(&sent));
  auto quality = nacl::QualityProvider::create(0, support::unowned(&sent));
  onSessionThread([&] {
    key->setKey(kNoManager, 1, util::WipedString("abcd"));
    metaData->setUsername(kNoManager, 1, "ann");
    quality->setQuality(kNoManager, 1, viewer::QualityZrle32);
  });
  // Dropping the providers before the loop runs leaves their queued reports with nothing to report
  // for, so pumping posts no message.
  key.reset();
  metaData.reset();
  quality.reset();
  browser.pumpUntilIdle();
  EXPECT_THAT(sent.posted, IsEmpty());
}

TEST_F(ProvidersTest, SessionThreadsSetWhileTheLoopReports) {
  auto metaData = nacl::MetaDataProvider::create("", "", support::unowned(&sent));
  auto quality = nacl::QualityProvider::create(0, support::unowned(&sent));
  auto key = nacl::KeyProvider::create(util::WipedString(""), support::unowned(&sent));
  constexpr int kThreads = 3;
  constexpr int kSets = 100;
  std::vector<std::thread> sessions;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread uses its own handle t + 1 and numbers its usernames t:i, so the per-thread order
    // can be checked from the posts alone.
    sessions.emplace_back([&, t] {
      for (int i = 0; i < kSets; ++i) {
        metaData->setUsername(kNoManager, t + 1, std::to_string(t) + ":" + std::to_string(i));
        // i % 4 cycles the quality through the values 0 to 3.
        quality->setQuality(kNoManager, t + 1, viewer::SessionQuality(i % 4));
        key->setKey(kNoManager, t + 1, util::WipedString(std::to_string(i).c_str()));
        (void)metaData->getUsername(kNoManager, t + 1);
        (void)quality->getQuality(kNoManager, t + 1);
        (void)key->hasKey(kNoManager, t + 1);
      }
    });
  }
  // Each iteration sets three values and each set posts one report: 3 × 3 × 100 = 900 posts.
  const size_t expected = 3u * kThreads * kSets;
  // The loop reports while the threads are still setting; runUntil returns true once all 900 have
  // arrived.
  EXPECT_TRUE(browser.loop().runUntil([&] { return sent.posted.size() == expected; }));
  for (std::thread& session : sessions) session.join();
  // A last pump after joining would bring out any report beyond the expected count before the size
  // check.
  browser.pumpUntilIdle();
  ASSERT_EQ(sent.posted.size(), expected);
  // Each thread's user names arrive in the order that thread set them.
  std::vector<int> next(kThreads, 0);
  // Only username posts are read. Each begins with the prefix below, its value runs to the next
  // quote, and the part before the colon is the thread index: {"args":["2:17"... gives t = 2 and
  // needs next[2] == 17.
  for (const std::string& text : sent.posted) {
    const std::string prefix = "{\"args\":[\"";
    if (text.find("setSessionUsername") == std::string::npos) continue;
    const std::string value = text.substr(prefix.size(), text.find('"', prefix.size()) -
                                                             prefix.size());
    const int t = std::stoi(value.substr(0, value.find(':')));
    EXPECT_EQ(value, std::to_string(t) + ":" + std::to_string(next[t]));
    ++next[t];
  }
  // Every thread delivered all 100 of its names.
  EXPECT_EQ(next, std::vector<int>(kThreads, kSets));
}

TEST_F(ProvidersTest, NoCopyOfTheKeyIsFreedUnwiped) {
  // A text used nowhere else, so any freed block holding it must come from a copy of this key.
  const char kMarker[] = "5eC12e7-k3y-text-that-only-this-test-uses";
  support::PageRecorder page;  // the page's copy is the page's, checked apart
  {
    // The probe's scope ends after the provider's, so every free of the provider's copies happens
    // while it is watching.
    support::AllocationProbe probe;
    probe.watchFreed(kMarker);
    {
      auto provider =
          nacl::KeyProvider::create(util::WipedString(kMarker), support::unowned(&page));
      // Reading the key and setting it back from a session thread makes the provider copy it out
      // and in and queue one report.
      onSessionThread([&] {
        util::WipedString copy = provider->getKey(kNoManager, 1);
        provider->setKey(kNoManager, 1, copy);
      });
      browser.pumpUntilIdle();
      // The report has run before the provider goes away, so every copy it makes is made and freed
      // before the probe is asked.
      ASSERT_EQ(page.posted.size(), 1u);
    }
    EXPECT_EQ(probe.freedHoldingPattern(), 0);
  }
  // The page recorder was made outside the probe, so its posted copy of the key is still alive and
  // is checked here instead.
  EXPECT_NE(page.posted[0].find(kMarker), std::string::npos);
}

}  // namespace
