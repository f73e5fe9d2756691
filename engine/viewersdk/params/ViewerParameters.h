// qovviewersdk::ViewerParameters: the 30 named configuration parameters of
// one viewer, set and read as text by name. The set is a plat::ParameterList
// owning its parameters as members; each links itself in front of the ones
// built before it, so the list runs from "DisconnectionLingerTimeout" back
// to "Shared". None is hidden.
//
// "RSAKeys" holds the client's private key: it is never read back as text
// here (getValueText answers null) and its configuration line prints
// "<secret>". Its bytes are wiped when replaced or freed.
//
// No locks: the owning viewer serialises every access. The changed-callback
// runs inside the set, on the setting thread.
#ifndef QOVVIEWERSDK_VIEWERPARAMETERS_H
#define QOVVIEWERSDK_VIEWERPARAMETERS_H

#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/ParameterList.h"
#include "rfb/pixels/ColourParameter.h"
#include "viewersdk/params/DirectoryParameter.h"
#include "viewersdk/params/LogParameter.h"
#include "viewersdk/params/PerformanceMeasuringParameter.h"

namespace qovviewersdk {

class ViewerParameters : public plat::ParameterList {
 public:
  static constexpr int kCount = 30;

  // Values of the enumerations, as getInt() reads them.
  enum SkinAlignment { kSkinTop, kSkinBottom, kSkinLeft, kSkinRight };
  enum InvalidRegionTracking { kTrackNone, kTrackBounding, kTrackFull };
  enum RequestUpdatesEvent { kRequestDetect, kRequestAtUpdateStart, kRequestAtUpdateEnd };

  // Every parameter at its default; no changed-callback.
  ViewerParameters();

  // Makes `callback` (not owned; null for none) the changed-callback of
  // every parameter.
  void setChangedCallback(plat::ParameterChangedCallback* callback);

  // Sets the named parameter (name matched ignoring ASCII case) from text.
  // False, with the value kept, for an unknown name, a null text or a text
  // the parameter refuses (including text that is not UTF-8).
  bool set(const char* name, const char* text);

  // The named parameter's value as a new[] text the caller deletes; null
  // for an unknown name and for "RSAKeys".
  char* getValueText(const char* name);

  // True for the parameter whose value is a secret ("RSAKeys").
  bool isSecret(const plat::ConfigParameter* parameter) const { return parameter == &rsaKeys; }

  // Appends the parameter's line as the viewer's configuration log prints
  // it: `  name = "value"`, `  RSAKeys = <secret>`, or
  // `  failed to copy name's value!` when no text can be produced.
  void appendConfigurationLine(plat::ConfigParameter* parameter, plat::DString* out) const;

  // In table order (the reverse of the list's).
  plat::BoolParameter shared;
  plat::BoolParameter sendPointerEvents;
  plat::BoolParameter sendKeyEvents;
  plat::StringParameter selectDesktop;
  plat::EnumParameter preferredEncoding;
  // False: the reversed key-exchange types do not ask the application to
  // check the server's passphrase. The server's key is still put to the
  // application's identity check, which fails closed.
  plat::BoolParameter authenticateServer;
  plat::IntParameter maxCutText;
  plat::IntParameter pointerRateLimit;
  plat::BinaryParameter rsaKeys;
  LogParameter log;
  plat::StringParameter skinDTD;
  rfb::ColourParameter skinBackgroundColor;
  rfb::ColourWithAlphaParameter skinButtonHoverHighlight;
  rfb::ColourWithAlphaParameter skinButtonPressHighlight;
  plat::EnumParameter skinAlignment;
  plat::IntParameter keyDownDelay;
  // Validated, never read: bearers come only from registration, never from
  // files in a directory.
  DirectoryParameter bearerDirectory;
  plat::IntParameter encodingJPEGQuality;
  plat::IntParameter minimumRFBVersionMajor;
  plat::IntParameter minimumRFBVersionMinor;
  plat::IntParameter touchPressTimeout;
  plat::IntParameter touchPressDragDistance;
  PerformanceMeasuringParameter performanceMeasuring;
  plat::IntParameter performanceMeasuringSampleDuration;
  plat::EnumParameter invalidRegionTracking;
  plat::EnumParameter requestUpdatesEvent;
  plat::IntParameter connectionEstablishmentTimeout;
  plat::IntParameter watchdogPingInterval;
  plat::IntParameter watchdogPingCount;
  plat::IntParameter disconnectionLingerTimeout;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_VIEWERPARAMETERS_H
