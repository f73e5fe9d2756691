// Seeds of the web page-input target: the page's own upgrade request and a
// few refused ones, and each kind of report.
#include <string>

#include "common/FuzzInput.h"
#include "seeds/SeedWriter.h"

QV_FUZZ_SEEDS(web_page_input) {
  // The 64-character token the requests offer: in a protocol field, in its own protocol field
  // before a separate bridge field, or in the query string.
  const std::string token(64, 'a');
  // Upgrade headers shared by every request except the file fetch; each request's head ends with
  // the blank line added after them.
  const std::string upgrade =
      "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  // Host and Origin name the same host and port; upgrade_foreign keeps this Host but gives another
  // Origin.
  const std::string own = "Host: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8080\r\n";
  const std::string offered = "Sec-WebSocket-Protocol: bridge, token." + token + "\r\n";
  const struct {
    const char* name;
    std::string text;
  } requests[] = {
      {"upgrade", "GET /bridge HTTP/1.1\r\n" + own + offered + upgrade + "\r\n"},
      {"upgrade_two_fields", "GET /bridge HTTP/1.1\r\n" + own +
                                 "Sec-WebSocket-Protocol: token." + token +
                                 "\r\nSec-WebSocket-Protocol: bridge\r\n" + upgrade + "\r\n"},
      {"upgrade_no_token", "GET /bridge HTTP/1.1\r\n" + own + upgrade + "\r\n"},
      {"upgrade_token_in_url", "GET /bridge?token=" + token + " HTTP/1.1\r\n" + own + upgrade +
                                   "\r\n"},
      {"upgrade_foreign", "GET /bridge HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nOrigin: http://evil\r\n" +
                              offered + upgrade + "\r\n"},
      {"file", "GET /page.js HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n"},
  };
  for (const auto& r : requests) {
    // A leading 1 marks a request, followed by its text.
    out.seed(std::string("request_") + r.name, fuzz::InputBuilder().u8(1).append(r.text).bytes());
  }
  // A leading 0 marks a report, with its kind in the next byte, here 1 and then 3.
  out.seed("report_drawn", fuzz::InputBuilder().u8(0).u8(1).bytes());
  out.seed("report_whole", fuzz::InputBuilder().u8(0).u8(3).bytes());
  // x 0, y 0, 800 × 600, little-endian.
  out.seed("report_view", fuzz::InputBuilder()
                              .u8(0)
                              .append(std::string("\x02\0\0\0\0\0\0\0\0\x20\x03\0\0\x58\x02\0\0", 17))
                              .bytes());
}
