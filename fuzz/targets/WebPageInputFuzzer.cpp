// The web bridge's verdicts on the page's bytes: an HTTP request parsed with
// the bridge's limits and judged as an upgrade, or a binary report.
//
// Input: U8 (even: a report, odd: a request), then the bytes.
//
// Checked: nothing throws past the parser; an upgrade is let through only
// for the exact socket path (no query), the Origin and Host, and
// Sec-WebSocket-Protocol fields that offer "bridge" and exactly one
// "token." item, the right token; a report is "drawn" and "whole" only as
// their one byte, a view only as 17 bytes with a size not negative, and
// every other report carries a reason.
#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "web/PageInput.h"
#include "web/Token.h"

namespace {

namespace http = boost::beast::http;

constexpr std::string_view kHost = "127.0.0.1:8080";

std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

void judgeRequest(const fuzz::Bytes& bytes) {
  static const web::Token token = web::Token::fromHex(std::string(64, 'a'));
  http::request_parser<http::empty_body> parser;
  parser.header_limit(8 << 10);
  parser.body_limit(0);
  parser.eager(true);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
  if (ec || !parser.is_header_done()) return;
  const auto& request = parser.get();
  const auto origin = request.find(http::field::origin);
  const auto host = request.find(http::field::host);
  const std::string_view originValue = origin == request.end() ? "" : view(origin->value());
  const std::string_view hostValue = host == request.end() ? "" : view(host->value());
  // The items of every field, trimmed.
  std::vector<std::string> items;
  const auto offered = request.equal_range(http::field::sec_websocket_protocol);
  for (auto field = offered.first; field != offered.second; ++field) {
    std::stringstream split{std::string(view(field->value()))};
    for (std::string item; std::getline(split, item, ',');) {
      const std::size_t first = item.find_first_not_of(" \t");
      const std::size_t last = item.find_last_not_of(" \t");
      items.push_back(first == std::string::npos ? "" : item.substr(first, last - first + 1));
    }
  }
  const std::string reason = web::PageInput::refusal(request, kHost, token);
  if (reason.empty()) {
    FUZZ_CHECK(view(request.target()) == "/bridge");
    FUZZ_CHECK(originValue == "http://" + std::string(kHost));
    FUZZ_CHECK(hostValue == kHost);
    FUZZ_CHECK(std::count(items.begin(), items.end(), "bridge") >= 1);
    std::size_t tokens = 0;
    for (const std::string& item : items) tokens += item.rfind("token.", 0) == 0 ? 1 : 0;
    FUZZ_CHECK(tokens == 1);
    FUZZ_CHECK(std::count(items.begin(), items.end(), "token." + token.hex()) == 1);
  }
}

void judgeReport(const fuzz::Bytes& bytes) {
  const web::PageInput::Report report = web::PageInput::parseReport(bytes.data(), bytes.size());
  switch (report.kind) {
    case web::PageInput::Report::kDrawn:
      FUZZ_CHECK(bytes.size() == 1 && bytes[0] == web::PageInput::kReportDrawn);
      break;
    case web::PageInput::Report::kWhole:
      FUZZ_CHECK(bytes.size() == 1 && bytes[0] == web::PageInput::kReportWhole);
      break;
    case web::PageInput::Report::kView:
      FUZZ_CHECK(bytes.size() == web::PageInput::kViewReportBytes &&
                 bytes[0] == web::PageInput::kReportView);
      FUZZ_CHECK(report.view.width() >= 0 && report.view.height() >= 0);
      break;
    case web::PageInput::Report::kMalformed:
      FUZZ_CHECK(report.error != nullptr);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const bool request = (input.u8() & 1) != 0;
  const fuzz::Bytes bytes = input.rest();
  if (request) {
    judgeRequest(bytes);
  } else {
    judgeReport(bytes);
  }
  return 0;
}
