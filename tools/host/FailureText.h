// host failure text: the words both front ends use for how a session stands
// and how it ended. One table turns the session's error ("getError"), with
// the state it was in when it failed and the server's own reason
// (getPropertyString 30), into a sentence a person understands; the numbers
// stay beside it, small, for reports. rfb-host prints these sentences, and
// the page gets the same table as a script (failuresScript, served as
// "/failures.js"), so that the two never say different things.
//
// Plain functions over static tables; safe from any thread.
#ifndef HOST_FAILURETEXT_H
#define HOST_FAILURETEXT_H

#include <string>

namespace host {

// What a page knows when a session ends.
struct SessionEnd {
  int error = 0;        // "getError"
  int bearerError = 0;  // "getBearerError"; shown in the numbers only
  int lastState = -1;   // the state before the final one; -1 when unknown
  std::string reason;   // text property 30; empty when the server gave none
  std::string host;     // the server as the page named it
  int port = 0;
};

// The sentence for `end`: a refusal or a close by the server carries its
// reason, with control characters made spaces. Never empty.
std::string describeFailure(const SessionEnd& end);

// "(error 12, bearer 0)".
std::string failureNumbers(int error, int bearerError);

// describeFailure and failureNumbers joined by a space.
std::string failureLine(const SessionEnd& end);

// The state in words for a status line ("Connecting", "Waiting for the
// password"); "Unknown state N" outside 0 to 21.
std::string describeState(int state);

// How many times the session gives the server a password: the first time
// and again after each of two refusals.
constexpr int kPasswordAttempts = 3;

// The attempt the session's next password question is: the one after
// `attempt` when the session's error at that question says the last
// password was refused (error 7), else the first. `attempt` 0 before any.
int nextPasswordAttempt(int attempt, int error);

// For a password question after a refusal (attempt 2 and later): "The
// server refused the password; this is attempt 2 of 3."; empty for the
// first attempt.
std::string passwordRefusedNote(int attempt);

// The table as a plain script for the page: it defines describeFailure({error,
// bearerError, lastState, reason, host, port}), failureNumbers(error,
// bearerError), failureLine(end), describeState(state),
// nextPasswordAttempt(attempt, error), passwordRefusedNote(attempt) and
// PASSWORD_ATTEMPTS, each answering exactly as the functions above, and
// exports them under node.
std::string failuresScript();

}  // namespace host

#endif  // HOST_FAILURETEXT_H
