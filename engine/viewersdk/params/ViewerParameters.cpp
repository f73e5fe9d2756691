/*
 * Builds one viewer's 30 parameters with their defaults and ranges, and gives access to them by
 * name as text. Each member links itself into the base's list when constructed, and set,
 * getValueText and setChangedCallback all go through that list. RSAKeys is singled out by address,
 * so its value is never produced as text.
 */
#include "viewersdk/params/ViewerParameters.h"

#include <climits>
#include <memory>

#include "plat/Exception.h"
#include "viewersdk/params/SkinDtd.h"

namespace qovviewersdk {

namespace {

// Each name list ends with null. The order of the last three matches the enumerations in the
// header, so "top" is kSkinTop (0) and the default "right" is kSkinRight (3).
const char* const kEncodings[] = {"ZRLE", "TRLE", "Raw", "JPEG", "SLRLE", "JRLE", nullptr};
const char* const kAlignments[] = {"top", "bottom", "left", "right", nullptr};
const char* const kTracking[] = {"none", "bounding", "full", nullptr};
const char* const kRequestEvents[] = {"Detect", "UpdateStart", "UpdateEnd", nullptr};

}  // namespace

// Members are built in declaration order after the base, so head exists first and each new
// parameter goes in front of it. The integer parameters take a lower and an upper bound last, e.g.
// EncodingJPEGQuality runs from 0 to 100 and PerformanceMeasuringSampleDuration is at least 1000.
ViewerParameters::ViewerParameters()
    : shared("Shared", true, false, &head),
      sendPointerEvents("SendPointerEvents", true, false, &head),
      sendKeyEvents("SendKeyEvents", true, false, &head),
      selectDesktop("SelectDesktop", "", false, &head),
      preferredEncoding("PreferredEncoding", "JPEG", kEncodings, false, &head),
      authenticateServer("AuthenticateServer", false, false, &head),
      maxCutText("MaxCutText", 16384, false, &head, 0, INT_MAX),
      pointerRateLimit("PointerRateLimit", 0, false, &head, 0, INT_MAX),
      rsaKeys("RSAKeys", 0, nullptr, false, &head),
      log("Log", "", false, &head),
      skinDTD("SkinDTD", kDefaultSkinDTD, false, &head),
      skinBackgroundColor("SkinBackgroundColor", rfb::Colour(255, 255, 255), false, &head),
      skinButtonHoverHighlight("SkinButtonHoverHighlight", rfb::ColourWithAlpha(192, 192, 192, 128),
                               false, &head),
      skinButtonPressHighlight("SkinButtonPressHighlight", rfb::ColourWithAlpha(255, 255, 255, 192),
                               false, &head),
      skinAlignment("SkinAlignment", "right", kAlignments, false, &head),
      keyDownDelay("KeyDownDelay", 375, false, &head, 0, INT_MAX),
      bearerDirectory("BearerDirectory", "", false, &head),
      encodingJPEGQuality("EncodingJPEGQuality", 75, false, &head, 0, 100),
      minimumRFBVersionMajor("MinimumRFBVersionMajor", 0, false, &head, 0, INT_MAX),
      minimumRFBVersionMinor("MinimumRFBVersionMinor", 0, false, &head, 0, INT_MAX),
      touchPressTimeout("TouchPressTimeout", 250, false, &head, 0, INT_MAX),
      touchPressDragDistance("TouchPressDragDistance", 3, false, &head, 0, INT_MAX),
      performanceMeasuring("PerformanceMeasuring", "", false, &head),
      performanceMeasuringSampleDuration("PerformanceMeasuringSampleDuration", 5000, false, &head,
                                         1000, INT_MAX),
      invalidRegionTracking("InvalidRegionTracking", "none", kTracking, false, &head),
      requestUpdatesEvent("RequestUpdatesEvent", "Detect", kRequestEvents, false, &head),
      connectionEstablishmentTimeout("ConnectionEstablishmentTimeout", 0, false, &head, 0, INT_MAX),
      watchdogPingInterval("WatchdogPingInterval", 10000, false, &head, 0, INT_MAX),
      watchdogPingCount("WatchdogPingCount", 6, false, &head, 0, INT_MAX),
      disconnectionLingerTimeout("DisconnectionLingerTimeout", 60000, false, &head, 0, INT_MAX) {}

void ViewerParameters::setChangedCallback(plat::ParameterChangedCallback* callback) {
  // The same pointer goes to every parameter, so passing null removes the callback from all of
  // them.
  for (plat::ConfigParameter* p = head; p; p = p->getNext()) p->setChangedCallback(callback);
}

bool ViewerParameters::set(const char* name, const char* text) {
  plat::ConfigParameter* p = find(name);
  // A null text would stop the module in the text kinds' check.
  if (!p || !text) return false;
  // A plat::Exception thrown by setParam becomes false, so no such exception leaves set.
  try {
    return p->setParam(text);
  } catch (const plat::Exception&) {
    // Text that is not UTF-8: refused, the value stays.
    return false;
  }
}

char* ViewerParameters::getValueText(const char* name) {
  plat::ConfigParameter* p = find(name);
  // The secret is refused here before any text of it is made; the caller owns a non-null result
  // and frees it with delete[].
  if (!p || isSecret(p)) return nullptr;
  return p->getValueStr();
}

void ViewerParameters::appendConfigurationLine(plat::ConfigParameter* parameter,
                                               plat::DString* out) const {
  if (isSecret(parameter)) {
    out->appendFormat("  %s = %s", parameter->getName(), "<secret>");
    return;
  }
  // The value text is owned here and released once the line is formatted; it goes between the
  // quotes as it stands, without escaping.
  std::unique_ptr<char[]> value(parameter->getValueStr());
  if (!value) {
    out->appendFormat("  failed to copy %s's value!", parameter->getName());
    return;
  }
  out->appendFormat("  %s = \"%s\"", parameter->getName(), value.get());
}

}  // namespace qovviewersdk
