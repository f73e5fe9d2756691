// The failure table: which sentence each error gets in each phase of the
// connection, the server's reason kept (and made safe for a terminal) only
// where it explains the end, every error the engine names given words of
// its own, every state in words, and the notes of a refused password.
#include <gtest/gtest.h>

#include <string>

#include "host/FailureText.h"
#include "viewersdk/errors/ErrorNames.h"

namespace {

using host::SessionEnd;

SessionEnd endOf(int error, int lastState, const std::string& reason = "",
                 const std::string& server = "127.0.0.1") {
  SessionEnd end;
  end.error = error;
  end.bearerError = error == 9 ? 6 : 0;
  end.lastState = lastState;
  end.reason = reason;
  end.host = server;
  end.port = 5901;
  return end;
}

const char kUnknown[] = "The session failed with an error this viewer does not know.";

TEST(FailureText, EachErrorInItsPhase) {
  struct Case {
    int error;
    int lastState;
    const char* reason;
    const char* sentence;
  } cases[] = {
      {5, 6, "", "Nothing is listening at 127.0.0.1:5901."},
      {5, 18, "", "Nothing is listening at 127.0.0.1:5901."},
      {1, 6, "", "The name 127.0.0.1 could not be found."},
      {4, 6, "", "127.0.0.1:5901 did not answer in time."},
      {4, 17, "", "The server stopped answering: the connection timed out."},
      {7, 14, "", "The server refused the password."},
      {8, 11, "", "The server's identity was not accepted."},
      // A cut: where the session was says what was cut.
      {9, 6, "", "The connection was cut during the handshake."},
      {9, 18, "", "The connection was cut during the handshake."},
      {9, 8, "", "The connection was cut during the security handshake."},
      {9, 14, "", "The connection was cut during the security handshake."},
      {9, 15, "", "The connection was cut during the security handshake."},
      {9, 16, "", "The connection was cut before the desktop arrived."},
      {9, 17, "", "The connection to the server was lost."},
      {9, 19, "", "The connection to the server was lost."},
      {9, -1, "", "The connection was cut."},
      {9, 40, "", "The connection was cut."},
      // A close by the server: a refusal before the desktop, a close after
      // it; its reason when it gave one.
      {12, 6, "too many viewers", "The server refused the connection: too many viewers"},
      {12, 13, "go away", "The server refused the connection: go away"},
      {12, 6, "", "The server refused the connection."},
      {12, 17, "Idle timeout", "The server closed the connection: Idle timeout"},
      {12, 17, "", "The server closed the connection."},
      {12, -1, "Server stopped", "The server closed the connection: Server stopped"},
      // Only a close is explained by the reason the engine keeps.
      {5, 18, "Restarting", "Nothing is listening at 127.0.0.1:5901."},
      {21, 6, "", "The server offers no security type this viewer accepts."},
      {27, 2, "", "The viewer could not start the connection."},
      {27, 6, "", "The connection failed."},
      {43, 6, "", "What answers at 127.0.0.1:5901 is not a remote-desktop server."},
      {44, 5, "", "The port 5901 is not valid."},
      {45, 17, "", "The server sent data this viewer cannot read."},
      {0, 19, "", "The session ended."},
      {11, 6, "", "The session was disconnected."},
      {34, 17, "", "The viewer failed (an internal fault)."},
      {10, 6, "", kUnknown},
      {99, 17, "", kUnknown},
      {-3, 17, "", kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.error) + " in " + std::to_string(c.lastState));
    const SessionEnd end = endOf(c.error, c.lastState, c.reason);
    EXPECT_EQ(host::describeFailure(end), c.sentence);
    EXPECT_EQ(host::failureLine(end), std::string(c.sentence) + " (error " +
                                          std::to_string(c.error) + ", bearer " +
                                          std::to_string(end.bearerError) + ")");
  }
}

// A server's text reaches a terminal: no control character of it does, and
// it is never read as a template.
TEST(FailureText, TheServersReasonIsShownAsText) {
  struct Case {
    const char* reason;
    const char* shown;
  } cases[] = {
      {"full\nTry later", "full Try later"},
      {"\x1b]0;owned\x07\x1b[2J", " ]0;owned  [2J"},
      {"a\xc2\x9b" "31mb\x7f", "a 31mb "},     // C1 CSI in UTF-8, and DEL
      {"caf\xc3\xa9 \xc2\xa0ok", "caf\xc3\xa9 \xc2\xa0ok"},  // other UTF-8 stays
      {"{host} at {server}", "{host} at {server}"},
      {"\n", " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::describeFailure(endOf(12, 6, c.reason)),
              std::string("The server refused the connection: ") + c.shown)
        << c.reason;
  }
}

TEST(FailureText, AnAddressWithColonsIsBracketed) {
  EXPECT_EQ(host::describeFailure(endOf(5, 6, "", "::1")), "Nothing is listening at [::1]:5901.");
  EXPECT_EQ(host::describeFailure(endOf(1, 6, "", "no-such.invalid")),
            "The name no-such.invalid could not be found.");
}

// Every error the engine has a name for has words of its own.
TEST(FailureText, EveryNamedEngineErrorHasItsOwnWords) {
  for (int error = -1; error <= 60; ++error) {
    const bool named = qovviewersdk::viewerErrorName(error) != nullptr;
    for (int state : {-1, 2, 6, 13, 16, 17, 21}) {
      const std::string sentence = host::describeFailure(endOf(error, state));
      EXPECT_FALSE(sentence.empty()) << error;
      EXPECT_EQ(sentence == kUnknown, !named) << error << " in " << state << ": " << sentence;
    }
  }
}

TEST(FailureText, EveryStateInWords) {
  const char* const words[] = {
      "Not connected", "Getting ready", "Preparing the client key", "Getting ready to connect",
      "Preparing the connection", "Ready to connect", "Connecting",
      "Checking the server's identity", "Waiting for you to trust the server",
      "Waiting for you: the server's identity has changed",
      "Waiting for you to confirm the server's identity", "Identity check answered",
      "Reading the stored password", "Waiting for the password", "Checking the password",
      "Waiting for you to accept the session's security", "Preparing the desktop", "Connected",
      "Reconnecting", "Disconnecting", "Disconnected", "Failed"};
  for (int state = 0; state < 22; ++state) EXPECT_EQ(host::describeState(state), words[state]);
  EXPECT_EQ(host::describeState(22), "Unknown state 22");
  EXPECT_EQ(host::describeState(-1), "Unknown state -1");
}

// The session's password questions in a row: each one after a refusal
// (error 7) is the next attempt; any other error starts again at 1.
TEST(FailureText, PasswordAttempts) {
  struct Case {
    int attempt;
    int error;
    int next;
    const char* note;
  } cases[] = {
      {0, 0, 1, ""},
      {1, 7, 2, "The server refused the password; this is attempt 2 of 3."},
      {2, 7, 3, "The server refused the password; this is attempt 3 of 3."},
      {2, 9, 1, ""},
      {3, 1, 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::nextPasswordAttempt(c.attempt, c.error), c.next);
    EXPECT_EQ(host::passwordRefusedNote(c.next), c.note);
  }
}

}  // namespace
