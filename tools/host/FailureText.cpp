/*
 * Turns how a session ended into one sentence, and writes the same tables and logic out as a
 * JavaScript file so that the page gives the same words. kStates maps each state number to its
 * words and one phase bit. describeFailure takes the phase of the last state, cleans the server's
 * reason, then walks kRows in order and fills the first row whose error, phase bits and need for a
 * reason all match. fill does the {name} substitution here, and fillFailureText does it in the
 * script. failuresScript prints the constants, both tables and then kScriptFunctions, so editing a
 * row or a state's words changes both front ends at once.
 */
#include "host/FailureText.h"

#include <cstdio>
#include <map>

#include "QovViewerSDK.h"
#include "session/SessionState.h"

namespace host {

namespace {

// Where in its connection a session was. Rows name the phases they apply
// to; the bits are the same in the script.
enum Phase {
  kSetup = 1,        // before the engine connects
  kConnecting = 2,   // the socket and the protocol's first messages
  kSecurity = 4,     // the server's identity, credentials, the security verdict
  kDesktop = 8,      // security done, the first picture not yet here
  kConnected = 16,   // the desktop shown, or being left
  kOther = 32,       // final, or not known
  // kBeforeDesktop joins the three phases before the desktop, so one ConnectionClosed row covers
  // them all. kAny is all six bits (1+2+4+8+16+32 = 63), so a row with it matches whatever phase
  // phaseOf gives.
  kBeforeDesktop = kSetup | kConnecting | kSecurity,
  kAny = 63,
};

// One entry of kStates: the words describeState returns, and the single phase bit that
// describeFailure tests against a row's mask.
struct StateWords {
  const char* words;
  int phase;
};

// Indexed by viewer::SessionState.
const StateWords kStates[] = {
    {"Not connected", kSetup},                                        // StateIdle
    {"Getting ready", kSetup},                                        // StateIncomplete
    {"Preparing the client key", kSetup},                             // StatePreparingSecurity
    {"Getting ready to connect", kSetup},                             // StatePreflight
    {"Preparing the connection", kSetup},                             // StateResolving
    {"Ready to connect", kSetup},                                     // StateResolved
    {"Connecting", kConnecting},                                      // StateConnecting
    {"Checking the server's identity", kSecurity},                    // ...ReadStore
    {"Waiting for you to trust the server", kSecurity},               // ...Query
    {"Waiting for you: the server's identity has changed", kSecurity},  // ...QueryChanged
    {"Waiting for you to confirm the server's identity", kSecurity},  // ...QueryExists
    {"Identity check answered", kSecurity},                           // ...Accept
    {"Reading the stored password", kSecurity},                       // StateAuthenticationReadStore
    {"Waiting for the password", kSecurity},                          // StateAuthenticationQuery
    {"Checking the password", kSecurity},                             // StateAuthenticating
    {"Waiting for you to accept the session's security", kSecurity},  // StateSecurityNegotiated
    {"Preparing the desktop", kDesktop},                              // StatePreparingDesktop
    {"Connected", kConnected},                                        // StateConnected
    {"Reconnecting", kConnecting},                                    // StateReconnecting
    {"Disconnecting", kConnected},                                    // StateDisconnecting
    {"Disconnected", kOther},                                         // StateDisconnected
    {"Failed", kOther},                                               // StateError
};
constexpr int kStateCount = static_cast<int>(sizeof(kStates) / sizeof(kStates[0]));
// Ties the table's length to the engine's last state, StateError. If a state is added to
// viewer::SessionState without an entry here, the build stops instead of shifting every later
// entry's words by one.
static_assert(kStateCount == viewer::StateError + 1, "words for every state 0..21");

// Both templates are filled by fill here and by fillFailureText in the script, which receives them
// through jsString.
const char kUnknownState[] = "Unknown state {state}";
const char kRefusedNote[] = "The server refused the password; this is attempt {attempt} of {attempts}.";

// An error that matches none of the rows.
constexpr int kAnyError = -1;

// One candidate sentence. error is an engine error code or kAnyError; phases is a mask of Phase
// bits that must share at least one bit with the session's phase.
struct Row {
  int error;
  int phases;
  // {host}, {port}, {server} (host:port) and {reason}; a row that names
  // {reason} applies only when the server gave one.
  const char* text;
};

// The first row matching the error, the phase and the reason wins. The
// bearer error adds nothing here: the engine derives the error from it.
const Row kRows[] = {
    {QovViewerErrorNone, kAny, "The session ended."},
    {QovViewerErrorDNSFailure, kAny, "The name {host} could not be found."},
    {QovViewerErrorNetworkUnreachable, kAny, "The network of {host} cannot be reached from here."},
    {QovViewerErrorHostUnreachable, kAny, "There is no route to {host}."},
    {QovViewerErrorConnectionTimedOut, kSetup | kConnecting, "{server} did not answer in time."},
    {QovViewerErrorConnectionTimedOut, kAny, "The server stopped answering: the connection timed out."},
    {QovViewerErrorConnectionRefused, kAny, "Nothing is listening at {server}."},
    {QovViewerErrorUnsupportedProtocolVersion, kAny,
     "The server speaks a protocol version this viewer does not support."},
    {QovViewerErrorAuthenticationFailure, kAny, "The server refused the password."},
    {QovViewerErrorServerIdentityVerificationFailed, kAny, "The server's identity was not accepted."},
    {QovViewerErrorDisconnected, kConnecting, "The connection was cut during the handshake."},
    {QovViewerErrorDisconnected, kSecurity, "The connection was cut during the security handshake."},
    {QovViewerErrorDisconnected, kDesktop, "The connection was cut before the desktop arrived."},
    {QovViewerErrorDisconnected, kConnected, "The connection to the server was lost."},
    {QovViewerErrorDisconnected, kAny, "The connection was cut."},
    {QovViewerErrorReset, kAny, "The session was disconnected."},
    {QovViewerErrorConnectionClosed, kBeforeDesktop, "The server refused the connection: {reason}"},
    {QovViewerErrorConnectionClosed, kBeforeDesktop, "The server refused the connection."},
    {QovViewerErrorConnectionClosed, kAny, "The server closed the connection: {reason}"},
    {QovViewerErrorConnectionClosed, kAny, "The server closed the connection."},
    {QovViewerErrorAddressInUse, kAny, "The local address for this connection is already in use."},
    {QovViewerErrorRSAKeysRequired, kAny, "The viewer had no client key to offer the server."},
    {QovViewerErrorIllegalBeforeServerInit, kAny,
     "The viewer asked for something before the session was ready (an internal fault)."},
    {QovViewerErrorDataRelayProtocolError, kAny, "The relay to the server broke its protocol."},
    {QovViewerErrorInvalidCommandString, kAny, "The server's address could not be used."},
    {QovViewerErrorUnknownDataRelaySessionId, kAny, "The relay to the server did not know this session."},
    {QovViewerErrorDataRelayChannelTimeout, kAny, "The relay to the server did not answer in time."},
    {QovViewerErrorNoMatchingSecurityTypes, kAny,
     "The server offers no security type this viewer accepts."},
    {QovViewerErrorInvalidParameter, kAny, "A setting given to the viewer is not valid."},
    {QovViewerErrorFailed, kSetup, "The viewer could not start the connection."},
    {QovViewerErrorFailed, kAny, "The connection failed."},
    {QovViewerErrorPermissionDenied, kAny, "This system did not allow the connection."},
    {QovViewerErrorBearerLoadFailed, kAny, "The network transport could not be loaded."},
    {QovViewerErrorNotImplemented, kAny, "The server asked for something this viewer does not do."},
    {QovViewerErrorBearerAuthenticationFailed, kAny, "The network transport refused its credentials."},
    {QovViewerErrorUSBNotConnected, kAny, "The USB device is not connected."},
    {QovViewerErrorUnderlyingLibraryNotFound, kAny,
     "A library the network transport needs is missing."},
    {QovViewerErrorNoProtocolSupport, kAny, "This system cannot make this kind of connection."},
    {QovViewerErrorReserved1, kAny, "The server is set up to refuse this viewer."},
    {QovViewerErrorNotAnRFBServer, kAny, "What answers at {server} is not a remote-desktop server."},
    {QovViewerErrorBadPort, kAny, "The port {port} is not valid."},
    {QovViewerErrorRFBProtocolParsingError, kAny, "The server sent data this viewer cannot read."},
    {QovViewerErrorBearerConfigurationNotProvided, kAny,
     "The network transport needs settings that were not given."},
    {QovViewerErrorBearerConfigurationInvalid, kAny, "The network transport's settings are not valid."},
    // The viewer's own faults: skins, calls in the wrong state, extensions,
    // buffers.
    {QovViewerErrorInvalidSkinArchive, kAny, "The viewer failed (an internal fault)."},
    {QovViewerErrorInvalidSkinXml, kAny, "The viewer failed (an internal fault)."},
    {QovViewerErrorInvalidSkinImage, kAny, "The viewer failed (an internal fault)."},
    {QovViewerErrorIllegalWhileRunning, kAny, "The viewer failed (an internal fault)."},
    {QovViewerErrorIllegalWhileNotRunning, kAny, "The viewer failed (an internal fault)."},
    {QovViewerErrorExtensionNotEnabled, kAny, "The viewer failed (an internal fault)."},
    {QovViewerErrorAlreadyExists, kAny, "The viewer failed (an internal fault)."},
    {QovViewerErrorInsufficientBufferSpace, kAny, "The viewer failed (an internal fault)."},
    {kAnyError, kAny, "The session failed with an error this viewer does not know."},
};

// Substitutes every {name} of `text` that `values` holds, in one pass: a
// value is never read again as a template.
std::string fill(const std::string& text, const std::map<std::string, std::string>& values) {
  std::string out;
  size_t at = 0;
  for (;;) {
    // The scan finds the next '{', then the '}' after it, then steps back to the last '{' before
    // that '}'. For "a{{x}" scanned from 0 that gives open 1, close 4, then open 2, so the name is
    // "x" and "a{" is copied as plain text. When no '}' is left, the loop ends.
    size_t open = text.find('{', at);
    const size_t close = open == std::string::npos ? open : text.find('}', open);
    if (close == std::string::npos) break;
    open = text.rfind('{', close);  // the innermost, as the script's pattern takes it
    const auto it = values.find(text.substr(open + 1, close - open - 1));
    out.append(text, at, open - at);
    // An unknown name is copied back with its braces, just as the script's callback returns whole.
    if (it == values.end()) {
      out.append(text, open, close + 1 - open);
    } else {
      out += it->second;
    }
    // Scanning resumes after the '}' in text, never in out, so a substituted value is not searched
    // for names.
    at = close + 1;
  }
  // The tail after the last placeholder, or all of text when it has none.
  out.append(text, at, std::string::npos);
  return out;
}

// The server's text for a terminal or a page: control characters (also the
// C1 ones, U+0080 to U+009F in UTF-8) become spaces.
std::string cleanReason(const std::string& reason) {
  std::string out;
  out.reserve(reason.size());
  for (size_t i = 0; i < reason.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(reason[i]);
    // C0 controls and DEL each become one space.
    if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else if (c == 0xc2 && i + 1 < reason.size() &&
               (static_cast<unsigned char>(reason[i + 1]) & 0xe0) == 0x80) {
      // 0xC2 followed by a byte from 0x80 to 0x9F is the UTF-8 form of a C1 control. Both bytes
      // become a single space, as the script's regex replaces the one code point, and the second
      // byte is skipped. A 0xC2 at the very end is kept.
      out += ' ';
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A state outside the table, such as the -1 of an unknown last state, counts as kOther. Only rows
// whose mask holds that bit (the kAny ones) then match, so a disconnect with state -1 reads "The
// connection was cut."
int phaseOf(int state) { return state >= 0 && state < kStateCount ? kStates[state].phase : kOther; }

// `text` as a JavaScript string literal.
std::string jsString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// The script's logic over the tables written before it; each function is
// its C++ namesake's.
const char kScriptFunctions[] = R"js(
function fillFailureText(text, values) {
  return text.replace(/\{([^{}]*)\}/g, (whole, name) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole);
}

function describeFailure(end) {
  const state = Number.isInteger(end.lastState) && end.lastState >= 0 &&
      end.lastState < FAILURE_STATES.length ? end.lastState : -1;
  const phase = state >= 0 ? FAILURE_STATES[state][1] : FAILURE_PHASE_OTHER;
  const reason = typeof end.reason === 'string'
    ? end.reason.replace(/[\u0000-\u001f\u007f-\u009f]/g, ' ') : '';
  const host = typeof end.host === 'string' ? end.host : '';
  const server = (host.includes(':') ? '[' + host + ']' : host) + ':' + end.port;
  const values = { host, port: end.port, server, reason };
  for (const [error, phases, text] of FAILURE_ROWS) {
    if (error !== FAILURE_ANY_ERROR && error !== end.error) continue;
    if ((phases & phase) === 0) continue;
    if (reason === '' && text.includes('{reason}')) continue;
    return fillFailureText(text, values);
  }
  return '';
}

function failureNumbers(error, bearerError) {
  return '(error ' + error + ', bearer ' + bearerError + ')';
}

function failureLine(end) {
  return describeFailure(end) + ' ' + failureNumbers(end.error, end.bearerError);
}

function describeState(state) {
  return Number.isInteger(state) && state >= 0 && state < FAILURE_STATES.length
    ? FAILURE_STATES[state][0] : fillFailureText(FAILURE_UNKNOWN_STATE, { state });
}

function nextPasswordAttempt(attempt, error) {
  return error === FAILURE_PASSWORD_REFUSED ? attempt + 1 : 1;
}

function passwordRefusedNote(attempt) {
  return attempt < 2 ? ''
    : fillFailureText(FAILURE_REFUSED_NOTE, { attempt, attempts: PASSWORD_ATTEMPTS });
}

if (typeof module !== 'undefined') {
  module.exports = {
    describeFailure, failureNumbers, failureLine, describeState, nextPasswordAttempt,
    passwordRefusedNote, PASSWORD_ATTEMPTS,
  };
}
)js";

}  // namespace

std::string describeFailure(const SessionEnd& end) {
  const int phase = phaseOf(end.lastState);
  const std::string reason = cleanReason(end.reason);
  const std::string port = std::to_string(end.port);
  // A host with a colon, as an IPv6 literal has, is bracketed inside {server}: host "::1" with
  // port 5900 gives "[::1]:5900", while {host} stays bare.
  const bool bracket = end.host.find(':') != std::string::npos;
  const std::map<std::string, std::string> values = {
      {"host", end.host},
      {"port", port},
      {"server", (bracket ? "[" + end.host + "]" : end.host) + ":" + port},
      {"reason", reason},
  };
  // Rows are tried in table order, so a specific row must come before the general one for the same
  // error. A timeout in kConnecting gets "{server} did not answer in time.", and in kConnected it
  // falls through to "The server stopped answering".
  for (const Row& row : kRows) {
    if (row.error != kAnyError && row.error != end.error) continue;
    if ((row.phases & phase) == 0) continue;
    const std::string text = row.text;
    // A row that needs {reason} is skipped when the cleaned reason is empty. ConnectionClosed in
    // StateSecurityNegotiated (kSecurity) with no reason therefore gets the next row, "The server
    // refused the connection."
    if (reason.empty() && text.find("{reason}") != std::string::npos) continue;
    return fill(text, values);
  }
  return std::string();  // the last row matches everything
}

std::string failureNumbers(int error, int bearerError) {
  return "(error " + std::to_string(error) + ", bearer " + std::to_string(bearerError) + ")";
}

std::string failureLine(const SessionEnd& end) {
  return describeFailure(end) + " " + failureNumbers(end.error, end.bearerError);
}

std::string describeState(int state) {
  // State 22, one past StateError, gives "Unknown state 22".
  if (state >= 0 && state < kStateCount) return kStates[state].words;
  return fill(kUnknownState, {{"state", std::to_string(state)}});
}

int nextPasswordAttempt(int attempt, int error) {
  // Any error but a refused password starts the count again: attempt 1 refused gives 2, 2 refused
  // gives 3, and any other error gives 1.
  return error == QovViewerErrorAuthenticationFailure ? attempt + 1 : 1;
}

std::string passwordRefusedNote(int attempt) {
  // Attempt 0 (before any) and attempt 1 give no note. Attempt 2 gives "...this is attempt 2 of
  // 3.", with kPasswordAttempts as the total.
  if (attempt < 2) return std::string();
  return fill(kRefusedNote,
              {{"attempt", std::to_string(attempt)}, {"attempts", std::to_string(kPasswordAttempts)}});
}

std::string failuresScript() {
  // Writes the header, 'use strict', the constants, FAILURE_STATES, FAILURE_ROWS and then
  // kScriptFunctions. The JS functions refer to these names, so all of them must be defined in the
  // script before any function is called.
  std::string script =
      "// The words for how a session stands and how it ended: rfb-host's own\n"
      "// table, written out by rfb-host, so that the page and the command line\n"
      "// say the same. Plain functions; the page loads this file before its own.\n"
      "'use strict';\n\n";
  script += "const PASSWORD_ATTEMPTS = " + std::to_string(kPasswordAttempts) + ";\n";
  script += "const FAILURE_PASSWORD_REFUSED = " +
            std::to_string(QovViewerErrorAuthenticationFailure) + ";\n";
  // kAnyError and kOther are written as numbers, so the script compares rows and the unknown-state
  // phase against the same values as the C++ code.
  script += "const FAILURE_ANY_ERROR = " + std::to_string(kAnyError) + ";\n";
  script += "const FAILURE_PHASE_OTHER = " + std::to_string(kOther) + ";\n";
  script += "const FAILURE_UNKNOWN_STATE = " + jsString(kUnknownState) + ";\n";
  script += "const FAILURE_REFUSED_NOTE = " + jsString(kRefusedNote) + ";\n";
  script += "// [words, phase] by state number.\nconst FAILURE_STATES = [\n";
  // States in index order, so FAILURE_STATES[n] holds the words and phase of kStates[n].
  for (const StateWords& s : kStates)
    script += "  [" + jsString(s.words) + ", " + std::to_string(s.phase) + "],\n";
  script += "];\n// [error, phases, text]: the first that matches wins.\nconst FAILURE_ROWS = [\n";
  // Rows in the same order as kRows, because in both versions the first match wins.
  for (const Row& row : kRows)
    script += "  [" + std::to_string(row.error) + ", " + std::to_string(row.phases) + ", " +
              jsString(row.text) + "],\n";
  script += "];\n";
  return script + kScriptFunctions;
}

}  // namespace host
