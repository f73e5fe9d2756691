/*
 * Owns one engine-allocated C string, copies it out on request, and returns it to the engine's
 * free function on destruction.
 */
#include "sdk/ScopedSDKString.h"

#include "sdk/ViewerSDK.h"

namespace viewer {

ScopedSDKString::ScopedSDKString(const ViewerSDK& sdk, char* text) : mSDK(sdk), mText(text) {}

ScopedSDKString::~ScopedSDKString() {
  if (mText != nullptr) mSDK.freeString(mText);
}

std::string ScopedSDKString::toString() const {
  return mText ? std::string(mText) : std::string();
}

util::WipedString ScopedSDKString::toWipedString() const {
  return util::WipedString(mText);
}

}  // namespace viewer
