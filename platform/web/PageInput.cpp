#include "web/PageInput.h"

namespace web {

namespace {

std::int32_t getI32(const std::uint8_t* in) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(in[0]) |
                                   static_cast<std::uint32_t>(in[1]) << 8 |
                                   static_cast<std::uint32_t>(in[2]) << 16 |
                                   static_cast<std::uint32_t>(in[3]) << 24);
}

PageInput::Report malformed(const char* why) {
  PageInput::Report report;
  report.error = why;
  return report;
}

}  // namespace

std::string_view PageInput::pathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

std::string PageInput::refusal(std::string_view target, const std::string_view* origin,
                               const std::string_view* host, std::string_view ownHost,
                               const Token& token) {
  if (pathOf(target) != kSocketPath) return "unknown path";
  const std::size_t query = target.find('?');
  static constexpr std::string_view kKey = "token=";
  if (query == std::string_view::npos || target.substr(query + 1, kKey.size()) != kKey) {
    return "missing token";
  }
  if (!token.matches(target.substr(query + 1 + kKey.size()))) return "wrong token";
  if (origin == nullptr) return "no Origin";
  if (*origin != "http://" + std::string(ownHost)) return "foreign Origin";
  if (host == nullptr || *host != ownHost) return "wrong Host";
  return "";
}

PageInput::Report PageInput::parseReport(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxReportBytes) return malformed("report too long");
  if (size == 1 && (data[0] == kReportDrawn || data[0] == kReportWhole)) {
    Report report;
    report.kind = data[0] == kReportDrawn ? Report::kDrawn : Report::kWhole;
    report.error = nullptr;
    return report;
  }
  if (size == kViewReportBytes && data[0] == kReportView) {
    const std::int32_t width = getI32(data + 9);
    const std::int32_t height = getI32(data + 13);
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
