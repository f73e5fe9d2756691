// Every security type through a whole session: the questions the engine
// asks the application, the answers it takes (at once, later, refused) and
// what a missing answerer means (the server is refused).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/session/BrowserLoop.h"
#include "support/session/PipeServer.h"
#include "support/session/ServerTransport.h"
#include "support/session/TestKeys.h"
#include "support/session/ViewerSession.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/connection/QovViewerImplUNIX.h"

namespace {

using support::BrowserLoop;
using support::PipeServer;
using support::ServerTransport;
using support::SessionServer;
using support::TestApplication;
using support::ViewerSession;
namespace ControlMessages = qovviewersdk::ControlMessages;

// Credentials that the server checks and the tests answer with. The passphrase is what the
// reversed types send, and no log text may contain it.
const char* const kUser = "alice";
const char* const kPassword = "s3cret";
const char* const kPassphrase = "open sesame";

// Types 1 and 2 are the only members of kTypes without a server key, so they are the only ones
// that never face the identity question.
bool hasServerKey(int type) {
  return type != 1 && type != 2;
}

// 13 and 14 are the reversed types. The session with them asks the client for no credentials, and
// only they can ask the server for a passphrase.
bool isRa2Rev(int type) {
  return type == 13 || type == 14;
}

// A server offering only `type`, speaking `major`.`minor`, that checks the
// credentials above and, for RA2Rev, sends the passphrase above.
struct Server {
  rfbserver::ServerConfig config;
  rfbserver::Dialect4Config dialect;

  // Picks the server's auth kind from the type: 2 gets Password, any keyed type except 13 and 14
  // gets UserPassword, and 1, 13 and 14 keep None. For example, 129 gives UserPassword and 14
  // gives None.
  Server(int type, int major, int minor) {
    config.versionMajor = major;
    config.versionMinor = minor;
    rfbserver::AuthKind kind = rfbserver::AuthKind::None;
    if (type == 2) kind = rfbserver::AuthKind::Password;
    if (hasServerKey(type) && !isRa2Rev(type)) kind = rfbserver::AuthKind::UserPassword;
    config.security = {{static_cast<uint8_t>(type), kind}};
    config.userName = kUser;
    config.password = rfbserver::Secret(kPassword);
    config.userPasswordRequest = 1;
    dialect.ra2.identity = support::serverIdentity();
    dialect.ra2.passphrase = rfbserver::Secret(kPassphrase);
  }
};

// Hands an answer to the viewer as a control message. The tests call these helpers both from
// inside the callback and from the test thread after the callback returned.
void answerCredentials(QovViewer v, const char* user, const char* password, int cancelled) {
  ControlMessages::AsynchronousCredentialsResult answer(v, user, password, cancelled);
  v->dispatchControlMessage(answer);
}

void answerIdentity(QovViewer v, int verdict) {
  ControlMessages::AsynchronousVerifyServerIdentityResult answer(v, verdict);
  v->dispatchControlMessage(answer);
}

void answerPassphrase(QovViewer v, int verdict) {
  ControlMessages::AsynchronousValidatePasswordResult answer(v, verdict);
  v->dispatchControlMessage(answer);
}

// Builds a server of the given transport from the Server settings, running the shared handshake
// body.
std::unique_ptr<SessionServer> makeServer(ServerTransport t, const Server& s) {
  return support::makeServer(t, s.config, s.dialect, SessionServer::handshakeThen());
}

struct Version {
  int major, minor;
};
// Every type is run at both 3.8 and 4.1, on every transport.
const Version kVersions[] = {{3, 8}, {4, 1}};
const int kTypes[] = {1, 2, 5, 6, 129, 130, 13, 14};

// Every type and version, credentials answered inside the callback: the
// session is established with the type the client asked for.
TEST(SessionSecurity, EveryTypeAndVersionEstablishes) {
  // One browser loop serves all the sessions in turn. Each new viewer is attached to it before it
  // starts.
  BrowserLoop browser;
  for (ServerTransport transport : support::kServerTransports) {
    for (const Version& version : kVersions) {
      for (int type : kTypes) {
        SCOPED_TRACE(std::string(support::nameOf(transport)) + " type " + std::to_string(type) +
                     " version " + std::to_string(version.major) + "." +
                     std::to_string(version.minor));
        Server s(type, version.major, version.minor);
        std::unique_ptr<SessionServer> serverPtr = makeServer(transport, s);
        SessionServer& server = *serverPtr;
        ViewerSession session;
        browser.attach(session.viewer());
        session.setSecurityTypes({type});
        session.app().setAction(TestApplication::kCredentials,
                                [](QovViewer v) { answerCredentials(v, kUser, kPassword, 0); });
        ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
        ASSERT_TRUE(session.waitEstablished());
        // Only keyed types ask about the server's identity, and they ask once each.
        EXPECT_EQ(session.app().count(TestApplication::kVerifyServerIdentity),
                  hasServerKey(type) ? 1u : 0u);
        // Credentials are asked for once for type 2 and for the keyed types other than 13 and 14.
        // For 1, 13 and 14 the count is 0.
        EXPECT_EQ(session.app().count(TestApplication::kCredentials),
                  hasServerKey(type) && !isRa2Rev(type) ? 1u
                  : type == 2                           ? 1u
                                                        : 0u);
        EXPECT_EQ(session.app().count(TestApplication::kValidatePassword), 0u)
            << "no passphrase is asked for unless AuthenticateServer is set";
        // The reset ends the viewer side. join then waits for the server body, whose handshake
        // record shows the chosen type and whether credentials passed.
        EXPECT_EQ(session.resetAndWait(), QovViewerErrorReset);
        ASSERT_TRUE(server.join());
        EXPECT_EQ(server.error(), "");
        EXPECT_EQ(server.session().handshakeRecord().chosenType, type);
        if (type != 1) {
          EXPECT_TRUE(server.session().handshakeRecord().credentialsAccepted);
        }
        // A user name reaches the server only for the UserPassword kinds.
        if (hasServerKey(type) && !isRa2Rev(type)) {
          EXPECT_EQ(server.session().handshakeRecord().userName, kUser);
        }
      }
    }
  }
}

// Credentials answered from the application's thread after the callback
// returned, or refused: the session waits for the answer without spinning.
TEST(SessionSecurity, CredentialsAnsweredLaterOrCancelled) {
  struct Case {
    int type;
    bool cancel;
  };
  // Cancelling type 2 or type 130 ends the session as AuthenticationFailure. The two uncancelled
  // cases go on to establish.
  const Case cases[] = {{2, false}, {2, true}, {5, false}, {130, true}};
  BrowserLoop browser;
  for (ServerTransport transport : support::kServerTransports) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(support::nameOf(transport)) + " type " + std::to_string(c.type) +
                   (c.cancel ? " cancelled" : ""));
      Server s(c.type, 3, 8);
      std::unique_ptr<SessionServer> server = makeServer(transport, s);
      ViewerSession session;
      browser.attach(session.viewer());
      session.setSecurityTypes({c.type});
      ASSERT_EQ(session.start(server->commandString()), QovViewerErrorNone);
      ASSERT_TRUE(session.app().waitForCount(TestApplication::kCredentials, 1));
      // Over 50 ms of real time, at most five loop passes are allowed. A loop that polled while
      // waiting would make far more.
      const uint64_t before = session.viewer().loopPasses();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_LE(session.viewer().loopPasses() - before, 5u) << "the loop waits, it does not spin";
      // Answered from the test thread after the callback has returned. A cancelled value of 1
      // refuses.
      answerCredentials(session.handle(), kUser, kPassword, c.cancel ? 1 : 0);
      if (c.cancel) {
        ASSERT_TRUE(session.waitEnded());
        EXPECT_EQ(session.error(), QovViewerErrorAuthenticationFailure);
        continue;
      }
      ASSERT_TRUE(session.waitEstablished());
      EXPECT_EQ(session.resetAndWait(), QovViewerErrorReset);
    }
  }
}

// Server bytes that arrive while the application is asked for credentials
// wait with the bearer: the loop does not spin on them, and reads them once
// the answer is in.
TEST(SessionSecurity, BytesArrivingWhileCredentialsAreAskedForWait) {
  support::PipePeer peer;
  ViewerSession session;
  session.setSecurityTypes({2});
  ASSERT_EQ(session.start(peer.commandString()), QovViewerErrorNone);
  // The test plays the server over the raw peer: the version line, then a list of one type, 2,
  // then a 16-byte challenge.
  peer.send("RFB 003.008\n");
  // 12 bytes back is the viewer's version line, and 13 adds its one-byte choice of type.
  ASSERT_TRUE(peer.waitReceived(12));
  peer.send(std::string("\x01\x02", 2));
  ASSERT_TRUE(peer.waitReceived(13));
  peer.send(std::string(16, 'c'));
  ASSERT_TRUE(session.app().waitForCount(TestApplication::kCredentials, 1));
  peer.send(std::string(4, '\0'));  // the security result, early
  // The 20 ms lets the early bytes arrive before passes are counted, so the count shows whether
  // the loop spins on unread input.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint64_t before = session.viewer().loopPasses();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(session.viewer().loopPasses() - before, 5u) << "the loop waits, it does not spin";
  answerCredentials(session.handle(), kUser, kPassword, 0);
  // 13 + 16 + 1 = 30 bytes: the earlier 13, the 16-byte response and a one-byte ClientInit. Seeing
  // the ClientInit shows the early result was read once the answer was in.
  ASSERT_TRUE(peer.waitReceived(13 + 16 + 1)) << "the response, then ClientInit";
  peer.close();
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorDisconnected);
}

// Without a credentials callback nobody can answer: cancelled at once.
TEST(SessionSecurity, NoCredentialsCallbackCancels) {
  Server s(2, 4, 1);
  PipeServer server(s.config, s.dialect, PipeServer::handshakeThen());
  ViewerSession::Options options;
  // Clearing the credentials slot's bit leaves every other callback registered.
  options.slots =
      TestApplication::kAllSlots & ~TestApplication::slotBit(TestApplication::kCredentials);
  ViewerSession session(options);
  session.setSecurityTypes({2});
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.error(), QovViewerErrorAuthenticationFailure);
}

// While the application decides about the server's identity the engine
// reads no further server byte and its loop waits; a later acceptance lets
// the session go on, a rejection or no identity callback refuses the server.
TEST(SessionSecurity, ServerIdentityQuestion) {
  struct Case {
    const char* name;
    int type;
    bool identityCallback;
    int verdict;           // given from the test's thread once asked
    QovViewerError error;  // 0: established
  };
  const Case cases[] = {
      {"accepted later", 5, true, 1, QovViewerErrorNone},
      {"accepted later, RA2Rev", 14, true, 1, QovViewerErrorNone},
      {"rejected", 129, true, 0, QovViewerErrorServerIdentityVerificationFailed},
      {"no identity callback", 6, false, 0, QovViewerErrorServerIdentityVerificationFailed},
      {"no identity callback, no server key", 2, false, 0, QovViewerErrorNone},
      {"no identity callback, no security", 1, false, 0, QovViewerErrorNone},
  };
  BrowserLoop browser;
  for (ServerTransport transport : support::kServerTransports) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(support::nameOf(transport)) + " " + c.name);
      Server s(c.type, 4, 1);
      s.dialect.ra2.hashWithNonce = true;  // bytes wait while the question is open
      std::unique_ptr<SessionServer> server = makeServer(transport, s);
      ViewerSession::Options options;
      options.acceptServer = false;
      // Without the identity slot, a keyed type is refused. Types 2 and 1 never ask the question,
      // so they still establish.
      if (!c.identityCallback)
        options.slots &= ~TestApplication::slotBit(TestApplication::kVerifyServerIdentity);
      ViewerSession session(options);
      browser.attach(session.viewer());
      session.setSecurityTypes({c.type});
      session.app().setAction(TestApplication::kCredentials,
                              [](QovViewer v) { answerCredentials(v, kUser, kPassword, 0); });
      ASSERT_EQ(session.start(server->commandString()), QovViewerErrorNone);
      if (c.identityCallback) {
        ASSERT_TRUE(session.app().waitForCount(TestApplication::kVerifyServerIdentity, 1));
        // While the question is open, the signature property holds a 23-character string.
        EXPECT_EQ(session.property(QovViewerPropertyServerSignature).size(), 23u)
            << "the digest of the key shown to the application";
        const uint64_t before = session.viewer().loopPasses();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_LE(session.viewer().loopPasses() - before, 5u) << "the loop waits, it does not spin";
        // Credentials come after the key. A count of zero shows the engine has read nothing
        // further while the verdict is pending.
        EXPECT_EQ(session.app().count(TestApplication::kCredentials), 0u)
            << "nothing after the key is read before the verdict";
        answerIdentity(session.handle(), c.verdict);
      }
      if (c.error == QovViewerErrorNone) {
        ASSERT_TRUE(session.waitEstablished());
        EXPECT_EQ(session.resetAndWait(), QovViewerErrorReset);
      } else {
        ASSERT_TRUE(session.waitEnded());
        EXPECT_EQ(session.error(), c.error);
        // A refused server never reaches ServerInit.
        EXPECT_EQ(session.app().count(TestApplication::kServerInit), 0u);
      }
    }
  }
}

// "AuthenticateServer": the reversed types ask the server for its
// passphrase and have the application judge it; without a judge the
// passphrase is refused.
TEST(SessionSecurity, ServerPassphrase) {
  struct Case {
    const char* name;
    bool validator;
    int verdict;
    QovViewerError error;
  };
  const Case cases[] = {
      {"valid", true, 1, QovViewerErrorNone},
      {"invalid", true, 0, QovViewerErrorAuthenticationFailure},
      {"no validator", false, 0, QovViewerErrorAuthenticationFailure},
  };
  BrowserLoop browser;
  for (ServerTransport transport : support::kServerTransports) {
    // Only the reversed types can ask for the server's passphrase.
    for (int type : {13, 14}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(support::nameOf(transport)) + " " + c.name + " type " +
                     std::to_string(type));
        Server s(type, 4, 1);
        std::unique_ptr<SessionServer> serverPtr = makeServer(transport, s);
        SessionServer& server = *serverPtr;
        ViewerSession::Options options;
        if (!c.validator)
          options.slots &= ~TestApplication::slotBit(TestApplication::kValidatePassword);
        ViewerSession session(options);
        browser.attach(session.viewer());
        session.setSecurityTypes({type});
        // Without AuthenticateServer, no passphrase is asked for, as the previous test checks.
        ASSERT_TRUE(session.set("AuthenticateServer", "1"));
        const int verdict = c.verdict;
        // The verdict is captured by value into the callback's action.
        session.app().setAction(TestApplication::kValidatePassword,
                                [verdict](QovViewer v) { answerPassphrase(v, verdict); });
        ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
        if (c.error == QovViewerErrorNone) {
          ASSERT_TRUE(session.waitEstablished());
          const std::vector<TestApplication::Call> asked =
              session.app().callsOf(TestApplication::kValidatePassword);
          ASSERT_EQ(asked.size(), 1u);
          // The passphrase appears in the callback's arguments, yet the loop at the end requires
          // that no log text contains it.
          EXPECT_NE(asked[0].args.find(kPassphrase), std::string::npos) << asked[0].args;
          EXPECT_EQ(session.resetAndWait(), QovViewerErrorReset);
        } else {
          ASSERT_TRUE(session.waitEnded());
          EXPECT_EQ(session.error(), c.error);
        }
        ASSERT_TRUE(server.join());
        ASSERT_NE(server.session().ra2(), nullptr);
        // In all three cases the server records that the passphrase was requested, even when no
        // validator is registered.
        EXPECT_TRUE(server.session().ra2()->record().passphraseRequested);
        // A refusal ends the session at once, but its last byte (the 'F')
        // still reaches the server before the connection goes.
        EXPECT_EQ(server.session().ra2()->record().verdict,
                  c.error == QovViewerErrorNone ? 'C' : 'F');
        for (const std::string& text : session.app().logTexts())
          EXPECT_EQ(text.find(kPassphrase), std::string::npos) << text;
      }
    }
  }
}

}  // namespace
