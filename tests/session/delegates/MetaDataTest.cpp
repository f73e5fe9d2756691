// The metadata answers of a live session under the real manager: the
// server's identity against the stored session key, the stored credentials
// against what the server asks, and what is written back once connected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/SessionTask.h"
#include "support/live/LiveSessionRig.h"

namespace {

using livetest::Rig;
using livetest::Setup;
using support::ScriptStep;
using testing::ElementsAreArray;

// Serves both as the engine's text property 19 and, in some rows, as the stored session key or the
// otherwise known identity.
constexpr char kIdentity[] = "d1:9e:00:7a";

// The states heard after the session began connecting, from `first` on.
std::vector<int> statesFrom(const std::vector<std::string>& heard, int first) {
  std::vector<int> states;
  for (const std::string& call : heard) {
    // Only session 1's state lines are read; each test opens a single session.
    if (call.compare(0, 8, "state 1 ") != 0) continue;
    const int state = std::stoi(call.substr(8));
    // Collection begins at the first state equal to `first` and keeps everything after it. For
    // example, heard 1, 6, 7, 11 with first 7 gives {7, 11}.
    if (state == first || !states.empty()) states.push_back(state);
  }
  return states;
}

TEST(MetaDataAnswers, TheServerIdentityAgainstTheStore) {
  struct Case {
    const char* name;
    const char* identity;  // the server's, text property 19
    bool hasKey;
    std::string sessionKey;
    std::string knownIdentity;
    std::vector<int> states;  // from StateServerCredentialsReadStore
    int accepted;             // the verdicts the engine received
  };
  // Building the string with its length keeps the embedded NUL. A C-string view would cut it to
  // its first five bytes, which also begin kIdentity.
  const std::string withNul("d1:9e\0:7a", 9);
  // Only a stored key equal to the identity goes straight to 11 with one accepted verdict. Every
  // other row stops on a question to the page, and the engine receives no verdict.
  const Case cases[] = {
      {"the stored key is the identity: accepted at once", kIdentity, true, kIdentity, "",
       {7, 11}, 1},
      {"another stored key: the page is asked about a change", kIdentity, true, "d1:9e:00:7b", "",
       {7, 9}, 0},
      {"a key differing only past a NUL: changed", kIdentity, true, withNul, "", {7, 9}, 0},
      {"no stored key, the identity known otherwise", kIdentity, false, "", kIdentity, {7, 10},
       0},
      {"no stored key, a new identity", kIdentity, false, "", "", {7, 8}, 0},
      {"an empty identity is asked about, never accepted", "", true, "", "", {7, 8}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig live(Setup::listening());
    live.metaData->hasKey = c.hasKey;
    live.metaData->sessionKey = c.sessionKey;
    live.metaData->knownIdentity = c.knownIdentity;
    live.engine.setProperty(7, 5);  // a type whose handshake shows the server's key
    live.engine.setPropertyString(19, c.identity);
    live.engine.setScript({ScriptStep::identity()});
    const auto h = live.open(true);
    live.manager->start(h);
    ASSERT_TRUE(live.page->waitFor("state 1 " + std::to_string(c.states.back())));
    live.settle(h);
    EXPECT_THAT(statesFrom(live.page->heard(), 7), ElementsAreArray(c.states));
    // Equal counts of answers and acceptances mean every verdict the engine received was an
    // acceptance.
    EXPECT_EQ(live.engine.lastViewer()->answers().identityAnswers, c.accepted);
    EXPECT_EQ(live.engine.lastViewer()->answers().identityAccepted, c.accepted);
  }
}

TEST(MetaDataAnswers, StoredCredentialsAgainstWhatTheServerAsks) {
  struct Case {
    const char* name;
    bool needUser, needPassword;
    std::string username, password;  // in the store
    int state;                       // 14 answered from the store, 13 the page asked
    std::string givenUser, givenPassword;
  };
  // The store answers only when every field the server asks for is stored: a lone stored user
  // cannot answer a password request. A field that was not asked for is not sent, which leaves
  // givenUser empty even when a user is stored.
  const Case cases[] = {
      {"both asked, both stored", true, true, "stored", "kept", 14, "stored", "kept"},
      {"only a password asked and stored", false, true, "stored", "kept", 14, "", "kept"},
      {"only a password asked, only a user stored", false, true, "stored", "", 13, "", ""},
      {"a user asked, none stored", true, false, "", "kept", 13, "", ""},
      {"both asked, only a password stored", true, true, "", "kept", 13, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig live(Setup::listening());
    live.metaData->username = c.username;
    live.metaData->password = c.password;
    live.engine.setProperty(7, 1);
    live.engine.setScript({ScriptStep::credentials(c.needUser, c.needPassword)});
    const auto h = live.open(true);
    live.manager->start(h);
    ASSERT_TRUE(live.page->waitFor("state 1 15"));
    live.manager->setAcceptSecurity(true, h);
    ASSERT_TRUE(live.page->waitFor("state 1 " + std::to_string(c.state)));
    live.settle(h);
    // From 12 on, exactly two states follow: 12, then 14 or 13.
    EXPECT_THAT(statesFrom(live.page->heard(), 12),
                ElementsAreArray(std::vector<int>{12, c.state}));
    const auto answers = live.engine.lastViewer()->answers();
    // Only the stored-answer path sends credentials to the engine; when the page is asked instead,
    // the engine receives none.
    EXPECT_EQ(answers.credentialsAnswers, c.state == 14 ? 1 : 0);
    EXPECT_EQ(answers.userName, c.givenUser);
    EXPECT_EQ(answers.password, c.givenPassword);
  }
}

TEST(MetaDataAnswers, WhatTheUserChoseToStoreIsWrittenBackOnceConnected) {
  struct Case {
    const char* name;
    const char* identity;
    bool storeUser, storePassword;
    std::vector<std::string> written;
  };
  // The store flags passed to setCredentials choose whether user and password are written. The
  // identity is written as the key only when it is non-empty, and a user is written even when the
  // password is not chosen.
  const Case cases[] = {
      {"both chosen, with the identity", kIdentity, true, true,
       {"user u", "password p", std::string("key ") + kIdentity}},
      {"neither chosen", kIdentity, false, false, {std::string("key ") + kIdentity}},
      {"an empty identity stores nothing", "", true, false, {"user u"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig live(Setup::listening());
    live.engine.setProperty(7, 1);
    live.engine.setPropertyString(19, c.identity);
    live.engine.setScript({ScriptStep::credentials(true, true),
                           ScriptStep::serverInit(640, 480, "desk", livetest::serverFormat())});
    const auto h = live.open(true);
    live.manager->start(h);
    ASSERT_TRUE(live.page->waitFor("state 1 15"));
    live.manager->setAcceptSecurity(true, h);
    ASSERT_TRUE(live.page->waitFor("state 1 13"));
    live.manager->setCredentials("u", "p", c.storeUser, c.storePassword, h);
    ASSERT_TRUE(live.page->waitFor("state 1 16"));
    // Nothing is stored at state 16. The whole-frame update below moves the session to 17, and
    // only after that do the chosen values reach the metadata store.
    EXPECT_TRUE(live.metaData->written().empty());
    live.post(h, std::make_shared<viewer::RegionUpdateTask>(0, 0, 640, 480));
    ASSERT_TRUE(live.page->waitFor("state 1 17"));
    live.settle(h);
    // Writes arrive in the order user, password, then key.
    EXPECT_THAT(live.metaData->written(), ElementsAreArray(c.written));
  }
}

}  // namespace
