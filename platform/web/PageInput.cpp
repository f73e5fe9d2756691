/*
 * Decides from the page's bytes alone whether a socket upgrade may proceed and what a binary
 * report says. refusal checks, in a fixed order, the exact path, the token among the offered
 * subprotocols, the bridge subprotocol, then Origin and Host. It returns the first reason found,
 * or an empty string when the upgrade may proceed. Its request overload gathers those fields from
 * a Beast request and calls the first. parseReport accepts only the one-byte reports and the
 * fixed-size view report, and gives kMalformed with a reason for anything else.
 */
#include "web/PageInput.h"

namespace web {

namespace {

std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

// Reads little-endian, then takes the unsigned value as signed.
std::int32_t getI32(const std::uint8_t* in) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(in[0]) |
                                   static_cast<std::uint32_t>(in[1]) << 8 |
                                   static_cast<std::uint32_t>(in[2]) << 16 |
                                   static_cast<std::uint32_t>(in[3]) << 24);
}

// kind keeps its default, kMalformed.
PageInput::Report malformed(const char* why) {
  PageInput::Report report;
  report.error = why;
  return report;
}

}  // namespace

// Without a '?', find gives npos and the whole target is kept.
std::string_view PageInput::pathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

std::string PageInput::refusal(std::string_view target, const std::string_view* origin,
                               const std::string_view* host, std::string_view protocols,
                               std::string_view ownHost, const Token& token) {
  if (pathOf(target) != kSocketPath) return "unknown path";
  // The path has matched, so any extra text here is a query.
  if (target != kSocketPath) return "a query in the socket's address";
  std::size_t tokens = 0;
  std::string_view offered;
  bool bridge = false;
  for (std::string_view rest = protocols; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    // The last item has no comma after it, and taking it empties rest.
    rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == kProtocol) bridge = true;
    // sizeof counts the terminating NUL, hence the - 1; an item "token.abc" offers "abc".
    if (item.substr(0, sizeof kTokenPrefix - 1) == kTokenPrefix) {
      ++tokens;
      offered = item.substr(sizeof kTokenPrefix - 1);
    }
  }
  if (tokens == 0) return "missing token";
  if (tokens > 1) return "more than one token";
  // Only the last offered token is kept, but any count above one has already been refused.
  if (!token.matches(offered)) return "wrong token";
  if (!bridge) return "no bridge protocol";
  if (origin == nullptr) return "no Origin";
  if (*origin != "http://" + std::string(ownHost)) return "foreign Origin";
  if (host == nullptr || *host != ownHost) return "wrong Host";
  return "";
}

std::string PageInput::refusal(
    const boost::beast::http::request<boost::beast::http::empty_body>& request,
    std::string_view ownHost, const Token& token) {
  namespace http = boost::beast::http;
  const auto origin = request.find(http::field::origin);
  const auto host = request.find(http::field::host);
  // The value is used only when the field exists; otherwise a null pointer is passed on below.
  const std::string_view originValue = origin == request.end() ? "" : view(origin->value());
  const std::string_view hostValue = host == request.end() ? "" : view(host->value());
  std::string protocols;
  // Every Sec-WebSocket-Protocol field is joined with commas, so several fields parse like a
  // single list.
  const auto offered = request.equal_range(http::field::sec_websocket_protocol);
  for (auto field = offered.first; field != offered.second; ++field) {
    if (!protocols.empty()) protocols += ',';
    protocols += view(field->value());
  }
  return refusal(view(request.target()), origin == request.end() ? nullptr : &originValue,
                 host == request.end() ? nullptr : &hostValue, protocols, ownHost, token);
}

PageInput::Report PageInput::parseReport(const std::uint8_t* data, std::size_t size) {
  // The length cap comes first; sizes other than 1 and 17 read no byte at all, so an empty report
  // is simply malformed.
  if (size > kMaxReportBytes) return malformed("report too long");
  if (size == 1 && (data[0] == kReportDrawn || data[0] == kReportWhole)) {
    Report report;
    report.kind = data[0] == kReportDrawn ? Report::kDrawn : Report::kWhole;
    report.error = nullptr;
    return report;
  }
  // A kind byte, then x, y, width and height at offsets 1, 5, 9 and 13.
  if (size == kViewReportBytes && data[0] == kReportView) {
    const std::int32_t width = getI32(data + 9);
    const std::int32_t height = getI32(data + 13);
    // Only width and height are checked for sign; x and y may be negative.
    if (width < 0 || height < 0) return malformed("malformed view report");
    Report report;
    report.kind = Report::kView;
    report.view = pp::Rect(getI32(data + 1), getI32(data + 5), width, height);
    report.error = nullptr;
    return report;
  }
  return malformed("malformed report");
}

}  // namespace web
