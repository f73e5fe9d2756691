#include "host/DesktopPlacer.h"

#include <json/json.h>

#include <memory>
#include <string>

#include "framebuffer/FrameBufferUtils.h"
#include "messages/MessageType.h"

namespace host {

namespace {

// The page's callback name for a new desktop size.
constexpr char kSizeChanged[] = "onSizeChanged";

// A side the module can paint: above 0 and below the copy's limit.
bool usableSide(const Json::Value& v) {
  return v.isUInt() && v.asUInt() > 0 && v.asUInt() < (1u << 24);
}

}  // namespace

void DesktopPlacer::instanceMade() {
  desktopWidth_ = 0;
  desktopHeight_ = 0;
}

void DesktopPlacer::posted(const pp::Var& message) {
  if (!message.is_string()) return;
  const std::string& text = message.string_value();  // read in place, not copied
  // Most messages are other callbacks and replies: only a size is parsed.
  if (text.find(kSizeChanged) == std::string::npos) return;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr) ||
      !root.isObject() ||
      root.get(nacl::callbackFieldName(0), "") !=
          nacl::messageTypeName(nacl::kCallbackMessage) ||
      root.get(nacl::callbackFieldName(1), "") != kSizeChanged) {
    return;
  }
  const Json::Value& args = root[nacl::callbackFieldName(2)];
  if (!args.isArray() || args.size() < 2 || !usableSide(args[0]) || !usableSide(args[1])) return;
  desktopWidth_ = args[0].asUInt();
  desktopHeight_ = args[1].asUInt();
}

web::FramePlacement DesktopPlacer::place(const pp::Size& size) {
  web::FramePlacement p;
  if (desktopWidth_ == 0 || size.width() <= 0 || size.height() <= 0) return p;
  const nacl::FrameBufferUtils::Placement at = nacl::FrameBufferUtils::placeFrame(
      desktopWidth_, desktopHeight_, static_cast<std::uint32_t>(size.width()),
      static_cast<std::uint32_t>(size.height()));
  p.x = at.x;
  p.y = at.y;
  p.width = at.width;
  p.height = at.height;
  p.desktopWidth = desktopWidth_;
  p.desktopHeight = desktopHeight_;
  return p;
}

}  // namespace host
