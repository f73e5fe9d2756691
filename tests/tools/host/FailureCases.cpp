// Prints, as one JSON object, the page's failure script (what rfb-host
// serves as "/failures.js") and the C++ table's answers over every error,
// state and kind of reason, for the check that the script answers the same
// (failures-test.js).
#include <json/value.h>
#include <json/writer.h>

#include <iostream>
#include <memory>
#include <string>

#include "host/FailureText.h"

// Everything goes into one JSON object so that the script check can read the script and every
// expected answer from a single line of output.
int main() {
  Json::Value out(Json::objectValue);
  out["script"] = host::failuresScript();
  // The reference points into out, so each row appended below lands in out["failures"] without a
  // copy.
  Json::Value& failures = out["failures"] = Json::Value(Json::arrayValue);
  // One reason is empty, so the rows cover endings with no reason as well as endings with one.
  const char* const reasons[] = {"", "too many viewers", "a\x1b[31m\xc2\x85 {host}\n"};
  const char* const hosts[] = {"127.0.0.1", "::1"};
  // The ranges run past the known values at both ends, so unknown errors and states are compared
  // too: 53 errors × 24 states × 3 reasons × 2 hosts = 7632 rows.
  for (int error = -2; error <= 50; ++error) {
    for (int state = -1; state <= 22; ++state) {
      for (const char* reason : reasons) {
        for (const char* server : hosts) {
          host::SessionEnd end;
          end.error = error;
          // This varies the bearer code without another loop. It goes negative where error*7+state
          // is negative: for error -2 and state -1 it gives -15 % 25 = -15.
          end.bearerError = (error * 7 + state) % 25;
          end.lastState = state;
          end.reason = reason;
          end.host = server;
          // For state -1 this gives port 5899.
          end.port = 5900 + state;
          Json::Value row(Json::objectValue);
          row["error"] = end.error;
          row["bearerError"] = end.bearerError;
          row["lastState"] = end.lastState;
          row["reason"] = end.reason;
          row["host"] = end.host;
          row["port"] = end.port;
          Json::Value item(Json::arrayValue);
          item.append(row);
          item.append(host::failureLine(end));
          failures.append(item);
        }
      }
    }
  }
  Json::Value& states = out["states"] = Json::Value(Json::arrayValue);
  // Like the failures, this includes values outside the named states at both ends.
  for (int state = -2; state <= 23; ++state) {
    Json::Value item(Json::arrayValue);
    item.append(state);
    item.append(host::describeState(state));
    states.append(item);
  }
  Json::Value& attempts = out["attempts"] = Json::Value(Json::arrayValue);
  for (int attempt = 0; attempt <= 4; ++attempt) {
    for (int error : {0, 1, 7, 9}) {
      const int next = host::nextPasswordAttempt(attempt, error);
      Json::Value item(Json::arrayValue);
      item.append(attempt);
      item.append(error);
      item.append(next);
      // The note is taken for the attempt that comes next, not for the one passed in.
      item.append(host::passwordRefusedNote(next));
      attempts.append(item);
    }
  }
  out["passwordAttempts"] = host::kPasswordAttempts;
  Json::StreamWriterBuilder builder;
  // Empty indentation keeps the whole object on one line, which the trailing newline ends.
  builder["indentation"] = "";
  std::cout << Json::writeString(builder, out) << "\n";
  return 0;
}
