// Live sessions under the real manager on the fake engine: how each end of
// a connection is handled (final states, retries, reconnect waits on the
// fake clock), disconnect in every state, the page's answers in every state,
// the server's identity and passphrase, and what a reconnection reuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/live/LiveSessionRig.h"

namespace {

using livetest::Answers;
using livetest::failing;
using livetest::holding;
using livetest::initialised;
using livetest::Rig;
using support::Script;
using support::ScriptStep;
using viewer::SessionState;

// Sentinel for Case::waitingMs meaning no reconnect wait is counting once the last scripted
// connection has ended. Any real wait length is zero or more, so -1 cannot be mistaken for one.
constexpr int kNoReconnect = -1;

// ---- The end of a connection ----

TEST(LiveSessionError, EachEndIsFinalRetriedOrReconnected) {
  // One row of the table: the connections to play, the engine state to preset, the page's identity
  // verdict, and what must hold once the last scripted connection has ended.
  struct Case {
    const char* name;
    std::vector<Script> connections;  // each ends as scripted; later ones hold
    const char* reason;               // the engine's close reason, if any
    bool acceptServer;
    SessionState state;  // once the last scripted connection ended
    bool ended;
    size_t connects;  // connections started by then
    int waitingMs;    // a reconnect waiting that long, or kNoReconnect
  };
  // Rows are traced by their scripts. For example, "1 past its three retries" plays four
  // failing(1) connections: the first and three retries give 4 connects, then StateError and a
  // stop. "1 retried at once" plays one failing(1): the retry starts immediately, so connects is 2
  // and there is no stop. When an earlier connection was initialised, the four failures leave
  // StateReconnecting with a 1000 ms wait pending instead of ending the session.
  const Case cases[] = {
      {"0 before the initialisation", {failing(0)}, "", true, viewer::StateDisconnected, true,
       1, kNoReconnect},
      {"0 after it", {initialised(4, 0)}, "", true, viewer::StateDisconnected, true, 1,
       kNoReconnect},
      {"11 after it", {initialised(4, 11)}, "", true, viewer::StateDisconnected, true, 1,
       kNoReconnect},
      {"1 retried at once", {failing(1)}, "", true, viewer::StateConnecting, false, 2,
       kNoReconnect},
      {"1 past its three retries",
       {failing(1), failing(1), failing(1), failing(1)}, "", true, viewer::StateError, true, 4,
       kNoReconnect},
      {"1 past its retries after an initialisation: the second wait",
       {initialised(4, 9), failing(1), failing(1), failing(1), failing(1)}, "", true,
       viewer::StateReconnecting, false, 5, 1000},
      {"7 retried at once", {failing(7)}, "", true, viewer::StateConnecting, false, 2,
       kNoReconnect},
      {"7 past its two retries", {failing(7), failing(7), failing(7)}, "", true,
       viewer::StateError, true, 3, kNoReconnect},
      {"7 past its retries after an initialisation is still the end",
       {initialised(4, 7), failing(7), failing(7)}, "", true, viewer::StateError, true, 3,
       kNoReconnect},
      {"8 after the page refused the identity",
       {{ScriptStep::threadStarted(), ScriptStep::identity()}}, "", false,
       viewer::StateDisconnected, true, 1, kNoReconnect},
      {"8 without a verdict before the initialisation", {failing(8)}, "", true,
       viewer::StateError, true, 1, kNoReconnect},
      {"8 without a verdict after it", {initialised(4, 8)}, "", true,
       viewer::StateReconnecting, false, 2, kNoReconnect},
      {"9 before the initialisation", {failing(9)}, "", true, viewer::StateError, true, 1,
       kNoReconnect},
      {"9 on a 3.x server", {initialised(3, 9)}, "", true, viewer::StateError, true, 1,
       kNoReconnect},
      {"9 on a 4.x server", {initialised(4, 9)}, "", true, viewer::StateReconnecting, false, 2,
       kNoReconnect},
      {"12 Server stopped", {initialised(4, 12)}, "Server stopped", true, viewer::StateError,
       true, 1, kNoReconnect},
      {"12 Session terminated by user", {initialised(4, 12)}, "Session terminated by user", true,
       viewer::StateError, true, 1, kNoReconnect},
      {"12 Idle timeout", {initialised(4, 12)}, "Idle timeout", true, viewer::StateError, true,
       1, kNoReconnect},
      {"12 another reason", {initialised(4, 12)}, "Idle timeout soon", true,
       viewer::StateReconnecting, false, 2, kNoReconnect},
      {"12 without a reason", {initialised(4, 12)}, nullptr, true, viewer::StateReconnecting,
       false, 2, kNoReconnect},
      {"12 on a 3.x server", {initialised(3, 12)}, "", true, viewer::StateError, true, 1,
       kNoReconnect},
      {"27 before the initialisation", {failing(27)}, "", true, viewer::StateError, true, 1,
       kNoReconnect},
      {"27 on a 4.x server", {initialised(4, 27)}, "", true, viewer::StateReconnecting, false, 2,
       kNoReconnect},
  };
  // Each case builds its own Rig, so no engine property, script or clock state carries over from
  // one row to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    answers.acceptServer = c.acceptServer;
    Rig rig(answers);
    // A null reason leaves the close-reason property untouched. Every other row sets it before any
    // connection starts.
    if (c.reason) rig.engine.setPropertyString(30, c.reason);
    // The scripts are queued before open and start, so they are in place when the first connection
    // begins.
    rig.play(c.connections);
    rig.open();
    rig.start();
    // An ended session is awaited directly. Otherwise the test waits for each scripted
    // connection's error and, when no wait is pending, for the connection that follows at once.
    // With a wait pending, that next connection only comes when the fake clock advances, so
    // waiting for it would time out.
    if (c.ended) {
      ASSERT_TRUE(rig.waitForEnd());
    } else {
      ASSERT_TRUE(rig.waitForErrors(c.connections.size()));
      if (c.waitingMs == kNoReconnect) {
        ASSERT_TRUE(rig.waitForConnects(c.connects));
      }
    }
    // Lets queued work finish, so state and counts are read after every handler has run.
    rig.settle();
    EXPECT_EQ(rig.state(), c.state);
    EXPECT_EQ(rig.connects(), c.connects);
    // The page hears exactly one stop for a session that ended and none for one still
    // reconnecting.
    EXPECT_EQ(rig.page->stops(), c.ended ? 1 : 0);
    // The last step of the last script decides the expected error. The refused-identity row ends
    // on an identity step instead, so no error code is compared there.
    const ScriptStep& end = c.connections.back().back();
    if (c.ended && end.type == ScriptStep::Error) {
      EXPECT_EQ(rig.manager->getError(rig.handle), end.a);
    }
    // A wait's length is the budget's; here only that one is counting.
    EXPECT_EQ(rig.waitingReconnects(), c.waitingMs == kNoReconnect ? 0u : 1u);
  }
}

// A connection that reaches the hold, then ends with `end` once released.
Script heldThen(QovViewerError end) {
  // The hold pauses the script until the test calls release on the engine's last viewer, letting
  // the test act while the connection is live.
  return {ScriptStep::threadStarted(), ScriptStep::hold(), ScriptStep::error(end)};
}

// A 4.x connection that reaches the desktop (its first update) and holds;
// released once, it ends with 9.
Script shownThen() {
  // Two holds split the script. The first stops before the first update, until the session reaches
  // StatePreparingDesktop. The second keeps the desktop shown while the test moves the fake clock,
  // and releasing it delivers error 9.
  return {ScriptStep::threadStarted(),
          ScriptStep::property(2, 4),
          ScriptStep::serverInit(64, 48, "desk", livetest::format32()),
          ScriptStep::hold(),  // released once the desktop may be asked for
          ScriptStep::rectangle({0, 0, 64, 48}, 2, 1),
          ScriptStep::updateEnd({{0, 0, 64, 48}}),
          ScriptStep::hold(),
          ScriptStep::error(9)};
}

// The waits start again at 0 only after a connection that lasted: its
// desktop shown, and lost at least 10 s after that. A connection that only
// reached the server's initialisation, or showed its desktop for less,
// leaves them growing.
TEST(LiveSessionError, ReconnectWaitsStartAgainOnlyAfterAConnectionThatLasted) {
  // Marks a connection that only reaches the server's initialisation and never shows its desktop.
  constexpr int kNotShown = -1;
  // waits[i] is the expected wait in ms after the (i+1)th loss. For example, in "shown 10 s" the
  // waits grow 0, 1000, the third connection shows for 10000 ms and its loss waits 0 again, then
  // the fourth loss waits 1000.
  struct Case {
    const char* name;
    std::vector<int> shownMs;     // per connection: how long its desktop showed
    std::vector<uint32_t> waits;  // after each loss
  } cases[] = {
      {"initialised only", {kNotShown, kNotShown, kNotShown, kNotShown}, {0, 1000, 2000, 3000}},
      {"shown 10 s", {kNotShown, kNotShown, 10000, kNotShown}, {0, 1000, 0, 1000}},
      {"shown a millisecond less", {kNotShown, kNotShown, 9999, kNotShown},
       {0, 1000, 2000, 3000}},
      {"the first shown 10 s", {10000, kNotShown}, {0, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    std::vector<Script> scripts;
    // A shown duration picks shownThen, and kNotShown picks a script that is initialised and lost
    // with 9.
    for (int shown : c.shownMs) scripts.push_back(shown == kNotShown ? initialised(4, 9) : shownThen());
    rig.play(scripts);
    rig.open();
    // The clock's waiter count before start is the baseline reconnectAfter compares against, to
    // tell when a reconnect wait has joined the fake clock.
    const int waiters = rig.clock->getWaiterCount();
    rig.start();
    // waitForState takes how many times a state must have been heard, so this counts the
    // StatePreparingDesktop occurrences expected so far.
    int desktops = 0;
    for (size_t i = 0; i < c.shownMs.size(); ++i) {
      SCOPED_TRACE("connection " + std::to_string(i + 1));
      ASSERT_TRUE(rig.waitForConnects(i + 1));
      if (c.shownMs[i] != kNotShown) {
        ASSERT_TRUE(rig.page->waitForState(viewer::StatePreparingDesktop, ++desktops));
        // Releasing the first hold lets the first update arrive, which moves the session to
        // StateConnected.
        rig.engine.lastViewer()->release();
        ASSERT_TRUE(rig.page->waitForState(viewer::StateConnected, desktops));
        // The time the desktop stays shown is measured on the fake clock, so exactly shownMs
        // passes before the second release ends the connection.
        rig.clock->advanceMs(static_cast<uint32_t>(c.shownMs[i]));
        rig.engine.lastViewer()->release();
      }
      ASSERT_TRUE(rig.waitForErrors(i + 1));
      const uint32_t wait = c.waits[i];
      // A wait of 0 means the next connection starts without the clock moving. Otherwise
      // reconnectAfter is given the wait length, the baseline, a predicate for the next
      // connection, and a check that, when called, settles and expects no new connection yet.
      if (wait > 0) {
        ASSERT_TRUE(rig.reconnectAfter(
            wait, waiters, [&] { return rig.connects() > i + 1; },
            [&] {
              rig.settle();
              EXPECT_EQ(rig.connects(), i + 1);
            }))
            << rig.connects() << " connections";
      }
      // Every loss here is followed by a new connection. The one after the last scripted loss is
      // unscripted and does not end the session.
      ASSERT_TRUE(rig.waitForConnects(i + 2));
    }
    // No loss in these rows is final, so the page never hears a stop.
    EXPECT_EQ(rig.page->stops(), 0);
  }
}

// A 4.x server that drops every connection right after its initialisation
// is not hammered: the waits keep growing, 0, 1, 2 ... 49 s, and the 51st
// loss ends the session in error, as for a server that has gone.
TEST(LiveSessionError, AServerThatDropsEveryConnectionSpendsTheBudget) {
  Rig rig;
  // One script for every connection, so each one is initialised as a 4.x server and lost with 12.
  rig.engine.setScript(initialised(4, 12));  // every connection
  rig.open();
  const int waiters = rig.clock->getWaiterCount();
  rig.start();
  uint32_t fakeMs = 0;
  // Fifty losses each wait k*1000 ms before the next connection, for k from 0 to 49. The total is
  // 1000 * (0+1+...+49) = 1000 * 1225 = 1225000 ms, which is checked at the end.
  for (size_t k = 0; k < 50; ++k) {
    SCOPED_TRACE("loss " + std::to_string(k + 1));
    ASSERT_TRUE(rig.waitForConnects(k + 1));
    const uint32_t wait = static_cast<uint32_t>(k) * 1000;
    if (wait > 0) {
      ASSERT_TRUE(rig.reconnectAfter(
          wait, waiters, [&] { return rig.connects() > k + 1; },
          [&] {
            rig.settle();
            EXPECT_EQ(rig.connects(), k + 1);
          }))
          << rig.connects() << " connections after " << fakeMs << " ms";
      // fakeMs sums only the waits the clock was moved through, matching the arithmetic above.
      fakeMs += wait;
    }
    // After the 50th loss (k = 49) this waits for the 51st connection, whose loss ends the
    // session.
    ASSERT_TRUE(rig.waitForConnects(k + 2));
  }
  ASSERT_TRUE(rig.waitForEnd());
  EXPECT_EQ(rig.state(), viewer::StateError);
  EXPECT_EQ(rig.manager->getError(rig.handle), 12);
  // 51 connections: the first and one after each of the 50 reconnect waits. Each of those 50
  // losses is heard as StateReconnecting.
  EXPECT_EQ(rig.connects(), 51u);
  EXPECT_EQ(fakeMs, 1225000u);
  EXPECT_EQ(rig.page->count(viewer::StateReconnecting), 50);
  EXPECT_EQ(rig.page->stops(), 1);
}

TEST(LiveSessionError, ADisconnectDuringTheWaitEndsAndNothingConnects) {
  Rig rig;
  // The first loss after an initialisation reconnects at once. The second connection holds, and
  // its loss with 9 starts a 1000 ms wait.
  rig.play({initialised(4, 9), heldThen(9)});
  rig.open();
  rig.start();
  // The baseline is read only once the second connection's thread has started, so the extra waiter
  // counted next is the reconnect wait.
  ASSERT_TRUE(rig.engine.waitForCalls("threadStarted", 2));
  const int waiters = rig.clock->getWaiterCount();
  rig.engine.lastViewer()->release();
  ASSERT_TRUE(rig.waitForErrors(2));
  ASSERT_EQ(rig.waitingReconnects(), 1u);
  // The disconnect must land while the wait is registered on the fake clock, not before it exists.
  rig.clock->awaitWaiters(waiters + 1);  // the wait is counting
  rig.manager->disconnect(rig.handle);
  ASSERT_TRUE(rig.waitForEnd());
  EXPECT_EQ(rig.state(), viewer::StateDisconnected);
  rig.clock->advanceMs(1000);  // the wait's whole length: a longer jump restarts it
  while (rig.waitingReconnects() != 0) std::this_thread::yield();
  rig.settle();
  // Still two connections: the disconnected session started none after its wait ran out.
  EXPECT_EQ(rig.connects(), 2u);
  EXPECT_EQ(rig.page->stops(), 1);
}

// A server that drops the connection right after its initialisation: the
// connection has gone (the engine then answers 0 for the version) before
// the session's thread handles the initialisation. The version it spoke
// still decides: a 4.x loss is reconnected.
TEST(LiveSessionError, ALossBeforeTheInitialisationIsHandledKeepsItsVersion) {
  Rig rig;
  // The hold comes before the version property and the server's initialisation. Once released, the
  // engine reports version 4, initialises, resets the version to 0 and reports error 9, all in one
  // run.
  rig.play({{ScriptStep::threadStarted(), ScriptStep::hold(), ScriptStep::property(2, 4),
             ScriptStep::serverInit(64, 48, "desk", livetest::format32()),
             ScriptStep::property(2, 0), ScriptStep::error(9)}});
  rig.open();
  rig.start();
  ASSERT_TRUE(rig.engine.waitForCalls("threadStarted", 1));
  // The session's thread waits until the engine has reported the end.
  std::promise<void> busy;
  // A separate thread calls rig.on, which runs the lambda in the session's handling. The lambda
  // signals through busy, then blocks until the engine's error callback has returned once, so the
  // session cannot handle the initialisation until the version already reads 0.
  std::thread holder([&] {
    rig.on([&](viewer::Session&) {
      busy.set_value();
      rig.engine.waitForReturns("error", 1);
    });
  });
  // Releasing only after the lambda has started guarantees the whole script runs while the session
  // is busy.
  busy.get_future().wait();
  rig.engine.lastViewer()->release();
  // Joining waits for rig.on to return, which happens after the engine's error has returned.
  holder.join();
  ASSERT_TRUE(rig.waitForErrors(1));
  // On failure, the states the page heard are printed to show where the session went.
  ASSERT_EQ(rig.page->stops(), 0) << testing::PrintToString(rig.page->states());
  ASSERT_TRUE(rig.waitForConnects(2));
  EXPECT_EQ(rig.state(), viewer::StateReconnecting);
}

// ---- disconnect ----

TEST(LiveSessionDisconnect, EveryStateEndsOnceInAFinalState) {
  // Three setups in which to disconnect: an engine that never started, a running connection, or a
  // reconnect wait pending.
  enum Engine { NoConnection, Running, ReconnectPending };
  for (Engine engine : {NoConnection, Running, ReconnectPending}) {
    // Walks every integer from StateIdle to StateError, so it relies on the states between them
    // being contiguous in the enum.
    for (int s = viewer::StateIdle; s <= viewer::StateError; ++s) {
      const auto forced = static_cast<SessionState>(s);
      const bool final = forced == viewer::StateDisconnected || forced == viewer::StateError;
      // A final state can only be forced on a session with no connection, so those pairs are
      // skipped for the other two setups.
      if (final && engine != NoConnection) continue;
      SCOPED_TRACE(std::to_string(engine) + " in " + viewer::sessionStateName(forced));
      Rig rig;
      // With the page silent, no question is answered on its own and the forced state stays until
      // the disconnect.
      rig.page->answering = false;
      rig.open();
      if (engine == Running) {
        rig.play({});
        rig.start();
        ASSERT_TRUE(rig.engine.waitForCalls("threadStarted", 1));
      } else if (engine == ReconnectPending) {
        // The first loss reconnects at once. The second loss leaves exactly one reconnect wait
        // counting, which the assert confirms.
        rig.play({initialised(4, 9), failing(9)});
        rig.start();
        ASSERT_TRUE(rig.waitForErrors(2));
        ASSERT_EQ(rig.waitingReconnects(), 1u);
      }
      // The state is forced in the session's handling. StateError goes through sessionError,
      // StateDisconnected through the session's own disconnect, and every other state through
      // setState.
      rig.on([&](viewer::Session& session) {
        if (forced == viewer::StateError) {
          session.sessionError(14, 0);
        } else if (forced == viewer::StateDisconnected) {
          session.disconnect();
        } else {
          session.setState(forced);
        }
      });
      rig.manager->disconnect(rig.handle);
      ASSERT_TRUE(rig.waitForEnd());
      // A second disconnect after the end must be harmless: the page still hears only one stop.
      rig.manager->disconnect(rig.handle);
      rig.settle();
      // A session forced into StateError keeps it. Every other forced state ends as
      // StateDisconnected.
      EXPECT_EQ(rig.state(),
                forced == viewer::StateError ? viewer::StateError : viewer::StateDisconnected);
      EXPECT_EQ(rig.page->stops(), 1);
    }
  }
}

// ---- The page's answers ----

TEST(LiveSessionAnswers, ActOnlyInTheStatesThatAskForThem) {
  // One kind of page answer: how to give it, the engine entry it must reach when accepted, and the
  // states in which the session asks for it.
  struct Answer {
    const char* name;
    std::function<void(Rig&)> give;
    const char* engineEntry;  // what the answer sends, if anything
    std::vector<SessionState> asking;
  };
  // The security verdict has no engine entry, so only the state change shows that it was acted on.
  const Answer answers[] = {
      {"identity verdict",
       [](Rig& rig) { rig.manager->setAcceptServer(true, rig.handle); },
       "AsynchronousVerifyServerIdentityResult",
       {viewer::StateServerCredentialsReadStore, viewer::StateServerCredentialsQuery,
        viewer::StateServerCredentialsQueryChanged, viewer::StateServerCredentialsQueryExists}},
      {"credentials",
       [](Rig& rig) { rig.manager->setCredentials("ann", "pw", false, false, rig.handle); },
       "AsynchronousCredentialsResult",
       {viewer::StateAuthenticationReadStore, viewer::StateAuthenticationQuery}},
      {"security verdict",
       [](Rig& rig) { rig.manager->setAcceptSecurity(true, rig.handle); }, nullptr,
       {viewer::StateSecurityNegotiated}},
  };
  for (const Answer& answer : answers) {
    // Only the states before StateDisconnected are tried, since a final state is not forced on a
    // running connection.
    for (int s = viewer::StateIdle; s < viewer::StateDisconnected; ++s) {
      const auto state = static_cast<SessionState>(s);
      SCOPED_TRACE(std::string(answer.name) + " in " + viewer::sessionStateName(state));
      // asked is true only when the forced state is one of this answer's asking states.
      const bool asked = std::find(answer.asking.begin(), answer.asking.end(), state) !=
                         answer.asking.end();
      Rig rig;
      // A silent page, so only the answer under test reaches the session.
      rig.page->answering = false;
      rig.play({});
      rig.open();
      rig.start();
      ASSERT_TRUE(rig.engine.waitForCalls("threadStarted", 1));
      rig.on([&](viewer::Session& session) { session.setState(state); });
      // The number of states heard before the answer. Any growth afterwards shows that the answer
      // set a state.
      const size_t heard = rig.page->states().size();
      answer.give(rig);
      rig.settle();
      if (answer.engineEntry) {
        EXPECT_EQ(rig.engine.callsOf(answer.engineEntry).size(), asked ? 1u : 0u);
      }
      // Unasked, nothing happens; asked, the state is set.
      EXPECT_EQ(rig.page->states().size() > heard, asked);
      if (!asked) {
        // An unasked answer leaves exactly the forced state.
        EXPECT_EQ(rig.state(), state);
      }
    }
  }
}

// ---- The server's identity ----

// A connection asking about the identity, then initialised and lost.
Script identityThenLost() {
  // After the identity question, the connection continues as a 4.x server and its loss with 9
  // reconnects at once.
  return {ScriptStep::threadStarted(), ScriptStep::identity(), ScriptStep::property(2, 4),
          ScriptStep::serverInit(64, 48, "desk", livetest::format32()), ScriptStep::error(9)};
}

TEST(LiveSessionIdentity, OnlyTheIdentityAcceptedAtItsQuestionPassesUnasked) {
  // The identity text is set three times: before the question, just before the page's verdict, and
  // before the reconnection's question. The first of these is the text remembered. In "the
  // identity shown is the one accepted", key-A is asked about and key-B is the text at the
  // verdict. A reconnection showing key-B is asked again (2 queries), while one showing key-A
  // passes unasked (1).
  struct Case {
    const char* name;
    const char* first;        // at the first question
    const char* atVerdict;    // the engine's text when the page answers
    const char* second;       // at the reconnection's question
    int queries;              // times the page was asked
  };
  const Case cases[] = {
      {"the same identity again", "key-A", "key-A", "key-A", 1},
      {"another identity", "key-A", "key-A", "key-B", 2},
      {"an empty identity is always asked about", "", "", "", 2},
      {"the identity shown is the one accepted", "key-A", "key-B", "key-B", 2},
      {"the identity shown is the one accepted, again", "key-A", "key-B", "key-A", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.page->answering = false;
    // The reconnection holds before its identity question, so the test can change the identity
    // text before releasing it.
    rig.play({identityThenLost(),
              {ScriptStep::threadStarted(), ScriptStep::hold(), ScriptStep::identity()}});
    // Property 19 holds the identity text the engine reports, per the Case comments.
    rig.engine.setPropertyString(19, c.first);
    rig.open();
    rig.start();
    ASSERT_TRUE(rig.engine.waitForReturns("asynchronousVerifyServerIdentity", 1));
    rig.settle();
    ASSERT_EQ(rig.state(), viewer::StateServerCredentialsQuery);  // no metadata provider
    rig.engine.setPropertyString(19, c.atVerdict);
    // The verdict lets the first connection go on to its initialisation and loss, which starts the
    // reconnection.
    rig.manager->setAcceptServer(true, rig.handle);
    ASSERT_TRUE(rig.engine.waitForCalls("threadStarted", 2));  // the reconnection holds
    rig.engine.setPropertyString(19, c.second);
    rig.engine.lastViewer()->release();
    ASSERT_TRUE(rig.engine.waitForReturns("asynchronousVerifyServerIdentity", 2));
    rig.settle();
    EXPECT_EQ(rig.page->count(viewer::StateServerCredentialsQuery), c.queries);
    const auto verdicts = rig.engine.callsOf("AsynchronousVerifyServerIdentityResult");
    // An identity that passes unasked is accepted by the session itself, adding a second verdict.
    // When the page is asked, the silent page never gives one, leaving only the first.
    EXPECT_EQ(verdicts.size(), c.queries == 1 ? 2u : 1u);
  }
}

// ---- The server's passphrase ----

TEST(LiveSessionPassphrase, IsAskedAsAPasswordComparedAndForgotten) {
  struct Case {
    const char* name;
    std::string passphrase;  // the server's
    std::string answer;      // the page's password
    bool valid;
  };
  // The comparison is exact: a case change, a prefix or a longer answer are all invalid, and an
  // empty passphrase is refused even against an empty answer.
  const Case cases[] = {
      {"right", "tulip-orbit", "tulip-orbit", true},
      {"wrong", "tulip-orbit", "tulip-orbiT", false},
      {"a prefix", "tulip-orbit", "tulip", false},
      {"longer", "tulip", "tulip-orbit", false},
      {"empty answer", "tulip", "", false},
      {"empty passphrase", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    // The page's password answer is built for each case, so a case's answer never leaks into the
    // next.
    answers.password = util::WipedString(c.answer);
    Rig rig(answers);
    rig.play({{ScriptStep::threadStarted(), ScriptStep::passphrase(c.passphrase),
               ScriptStep::hold()}});
    rig.open();
    rig.start();
    // The verdict goes to the engine as AsynchronousValidatePasswordResult, with the argument "1"
    // for a match and "0" otherwise.
    ASSERT_TRUE(rig.engine.waitForCalls("AsynchronousValidatePasswordResult", 1));
    rig.settle();
    const auto results = rig.engine.callsOf("AsynchronousValidatePasswordResult");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].args, c.valid ? "1" : "0");
    // The passphrase is asked as one password-only query: no user name is required.
    EXPECT_EQ(rig.page->count(viewer::StateAuthenticationQuery), 1);
    EXPECT_FALSE(rig.manager->getRequiresUsername(rig.handle));
    EXPECT_TRUE(rig.manager->getRequiresPassword(rig.handle));
    // Nothing of it is kept as the session's password.
    EXPECT_EQ(rig.manager->getPassword(rig.handle).str(), "");
    // Nothing is stored and no credentials are sent, so the password answer is used only for the
    // comparison.
    EXPECT_FALSE(rig.manager->getStorePassword(rig.handle));
    EXPECT_TRUE(rig.engine.callsOf("AsynchronousCredentialsResult").empty());
  }
}

TEST(LiveSessionPassphrase, AWrongOneIsAskedOnEachRetryThenTheEnd) {
  Answers answers;
  answers.password = "wrong";
  Rig rig(answers);
  // Each of the three connections asks for the passphrase "right" and gets "wrong". The third
  // refusal ends the session with error 7, matching "7 past its two retries" in the first test.
  const Script asking = {ScriptStep::threadStarted(), ScriptStep::passphrase("right")};
  rig.play({asking, asking, asking});
  rig.open();
  rig.start();
  ASSERT_TRUE(rig.waitForEnd());
  EXPECT_EQ(rig.state(), viewer::StateError);
  EXPECT_EQ(rig.manager->getError(rig.handle), 7);
  EXPECT_EQ(rig.page->count(viewer::StateAuthenticationQuery), 3);
  EXPECT_EQ(rig.engine.callsOf("AsynchronousValidatePasswordResult").size(), 3u);
}

TEST(LiveSessionPassphrase, ADisconnectWhileAskedEndsTheSession) {
  Rig rig;
  rig.page->answering = false;
  rig.play({{ScriptStep::threadStarted(), ScriptStep::passphrase("right")}});
  rig.open();
  rig.start();
  // The question is awaited through its return, and the silent page leaves the session in
  // StateAuthenticationQuery.
  ASSERT_TRUE(rig.engine.waitForReturns("asynchronousValidatePassword", 1));
  rig.settle();
  ASSERT_EQ(rig.state(), viewer::StateAuthenticationQuery);
  rig.manager->disconnect(rig.handle);
  ASSERT_TRUE(rig.waitForEnd());
  rig.manager->setCredentials("", "right", false, false, rig.handle);  // too late
  rig.settle();
  EXPECT_EQ(rig.state(), viewer::StateDisconnected);
  // The late credentials are dropped: the ended session sends no verdict to the engine.
  EXPECT_TRUE(rig.engine.callsOf("AsynchronousValidatePasswordResult").empty());
}

// ---- What a reconnection reuses ----

// A connection asking for credentials, then initialised and lost.
Script credentialsThenLost() {
  // The first connection asks for credentials, is initialised as a 4.x server, and is lost with 9,
  // so the reconnection starts at once.
  return {ScriptStep::threadStarted(), ScriptStep::credentials(true, true),
          ScriptStep::property(2, 4),
          ScriptStep::serverInit(64, 48, "desk", livetest::format32()), ScriptStep::error(9)};
}

TEST(LiveSessionReconnect, ReusesCredentialsOnlyOverTheAcceptedTypeAndNeverFailedOnes) {
  // A reconnection negotiating `type`, asking for credentials, then
  // holding or refused.
  auto reconnection = [](int32_t type, bool refused) {
    Script script = {ScriptStep::threadStarted(), ScriptStep::property(7, type),
                     ScriptStep::credentials(true, true)};
    script.push_back(refused ? ScriptStep::error(7) : ScriptStep::hold());
    return script;
  };
  struct Case {
    const char* name;
    std::vector<Script> connections;
    int queries;  // credentials questions to the page
    int securityQuestions;
    size_t credentialAnswers;  // credentials handed to the engine
  };
  const Case cases[] = {
      {"type unchanged: reused unasked", {credentialsThenLost(), reconnection(129, false)}, 1, 1,
       2},
      {"type changed: checked and asked", {credentialsThenLost(), reconnection(5, false)}, 2, 2,
       2},
      {"after an authentication failure: asked",
       {credentialsThenLost(), reconnection(129, true), reconnection(129, false)}, 2, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.engine.setProperty(7, 129);
    rig.play(c.connections);
    rig.open();
    rig.start();
    // One credentials call per connection, then as many answers as the row expects, so the counts
    // below are read only after the last reconnection has asked.
    ASSERT_TRUE(rig.engine.waitForCalls("credentials", c.connections.size()));
    ASSERT_TRUE(rig.engine.waitForCalls("AsynchronousCredentialsResult", c.credentialAnswers));
    rig.settle();
    EXPECT_EQ(rig.page->count(viewer::StateAuthenticationQuery), c.queries);
    EXPECT_EQ(rig.page->count(viewer::StateSecurityNegotiated), c.securityQuestions);
    // Every answer sent, reused or freshly given, carries the same user name and password.
    for (const auto& call : rig.engine.callsOf("AsynchronousCredentialsResult")) {
      EXPECT_EQ(call.args, "0, ann, secret");
    }
    // The last connection holds after its credentials, leaving the session authenticating.
    EXPECT_EQ(rig.state(), viewer::StateAuthenticating);
  }
}

// ---- Seeded random sequences ----

// Engine callbacks, page answers, disconnects, reconnect waits and the end
// in random order: a final state is never left, the end is heard once, and
// nothing escapes a handler.
TEST(LiveSessionRandom, NeverOutOfAFinalStateAndOneEnd) {
  // Forty fixed seeds for mt19937, so every run replays the same sequences.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // pick(n) returns a value in [0, n) from the remainder of one draw.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Rig rig;
    // Even seeds let the page answer its questions, odd seeds keep it silent.
    rig.page->answering = seed % 2 == 0;
    rig.play({});
    rig.open();
    rig.start();
    ASSERT_TRUE(rig.engine.waitForCalls("threadStarted", 1));
    // The same error codes the first test's table uses.
    const QovViewerError errors[] = {0, 1, 7, 8, 9, 11, 12, 27};
    for (int step = 0; step < 40; ++step) {
      // yes is drawn on every step, before the switch, so the number of draws per step does not
      // depend on which case is taken.
      const bool yes = pick(2) == 1;
      // Twelve outcomes: cases 0 to 10 act on the session or the manager, and the default case,
      // 11, moves the fake clock by 0, 1 or 2 s.
      switch (pick(12)) {
        case 0: {
          const QovViewerError error = errors[pick(8)];
          rig.on([&](viewer::Session& s) { s.sessionError(error, 0); });
          break;
        }
        case 1:
          rig.on([&](viewer::Session& s) { s.serverInit(64, 48, "desk", livetest::format32()); });
          break;
        case 2:
          rig.on([&](viewer::Session& s) { s.credentials(yes, true); });
          break;
        case 3:
          rig.on([](viewer::Session& s) { s.verifyServerIdentity(); });
          break;
        case 4:
          rig.on([&](viewer::Session& s) { s.validatePassword(yes ? "secret" : "other"); });
          break;
        case 5:
          rig.manager->setAcceptServer(yes, rig.handle);
          break;
        case 6:
          rig.manager->setAcceptSecurity(yes, rig.handle);
          break;
        case 7:
          rig.manager->setCredentials("ann", yes ? "secret" : "", false, false, rig.handle);
          break;
        case 8:
          // A disconnect fires only when pick(4) returns 0, a quarter of the times this case is
          // drawn, so sequences usually run past it.
          if (pick(4) == 0) rig.manager->disconnect(rig.handle);
          break;
        case 9:
          rig.on([](viewer::Session& s) { s.connect(); });
          break;
        case 10:
          rig.on([](viewer::Session& s) { s.regionUpdate(0, 0, 1, 1); });
          break;
        default:
          rig.clock->advanceMs(static_cast<uint32_t>(pick(3)) * 1000);
          break;
      }
    }
    // A last disconnect makes sure every seed reaches an end, whatever the steps left.
    rig.manager->disconnect(rig.handle);
    ASSERT_TRUE(rig.waitForEnd());
    rig.settle();
    const std::vector<SessionState> states = rig.page->states();
    // The first final state heard must be the last state heard, and exactly one stop must follow.
    const auto final = std::find_if(states.begin(), states.end(), [](SessionState s) {
      return s == viewer::StateDisconnected || s == viewer::StateError;
    });
    ASSERT_NE(final, states.end());
    EXPECT_EQ(final + 1, states.end()) << "a state after the final one";
    EXPECT_EQ(rig.page->stops(), 1);
  }
}

}  // namespace
