// What the bridge decides from the page's own bytes, apart from the socket so
// that it can be tested and fuzzed alone: the verdict on an upgrade request's
// target and headers, and the meaning of a binary report. Pure functions;
// any thread.
//
// The page offers two WebSocket subprotocols: kProtocol, which the bridge
// answers with, and kTokenPrefix followed by the token. The token so stays
// out of every URL (a browser writes a refused socket's URL to its console).
#ifndef WEB_PAGEINPUT_H
#define WEB_PAGEINPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include "pp/Rect.h"
#include "web/Token.h"

namespace web {

class PageInput {
 public:
  static constexpr std::size_t kMaxReportBytes = 64;
  static constexpr std::uint8_t kReportDrawn = 1;
  static constexpr std::uint8_t kReportView = 2;  // then x, y, width, height: int32 LE
  static constexpr std::uint8_t kReportWhole = 3;
  static constexpr std::size_t kViewReportBytes = 17;
  static constexpr char kSocketPath[] = "/bridge";
  static constexpr char kProtocol[] = "bridge";
  static constexpr char kTokenPrefix[] = "token.";

  struct Report {
    enum Kind { kMalformed, kDrawn, kView, kWhole } kind = kMalformed;
    pp::Rect view;      // kView
    const char* error;  // kMalformed: why, for the log
  };

  // The request path without its query.
  static std::string_view pathOf(std::string_view target);

  // Why an upgrade to `target` with these headers (null: absent;
  // `protocols`: every Sec-WebSocket-Protocol field joined by commas) is
  // refused by a bridge at `ownHost` ("127.0.0.1:PORT") holding `token`, or
  // empty when it may go on: the exact socket path, one token offered and
  // matching, kProtocol offered, the bridge's own Origin and Host. A second
  // page is the bridge's own check.
  static std::string refusal(std::string_view target, const std::string_view* origin,
                             const std::string_view* host, std::string_view protocols,
                             std::string_view ownHost, const Token& token);
  // The same of an upgrade request as it came: its Origin and Host fields,
  // and its Sec-WebSocket-Protocol fields joined.
  static std::string refusal(
      const boost::beast::http::request<boost::beast::http::empty_body>& request,
      std::string_view ownHost, const Token& token);

  // The report in `size` bytes.
  static Report parseReport(const std::uint8_t* data, std::size_t size);
};

}  // namespace web

#endif  // WEB_PAGEINPUT_H
