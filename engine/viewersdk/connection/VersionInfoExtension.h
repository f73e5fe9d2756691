// qovviewersdk::VersionInfoExtension: the "VersionInfo" extension, through
// which a server says what it is. Version (1, 1) carries five strings
// (software name and version, application name and version, operating
// system), which are logged under "VersionInfo"; the operating-system text
// is kept. Messages of any other version are read and ignored.
//
// Owned by its connection; viewer thread only.
#ifndef QOVVIEWERSDK_VERSIONINFOEXTENSION_H
#define QOVVIEWERSDK_VERSIONINFOEXTENSION_H

#include <memory>

#include "rfb/protocol/Extension.h"

namespace qovviewersdk {

class VersionInfoExtension : public rfb::Extension {
 public:
  // Longest string accepted in a (1, 1) message.
  static constexpr int kMaxStringLength = 512;

  const char* getName() override { return "VersionInfo"; }
  // Reads one message whole (a short read rewinds, per rfb::Extension).
  bool handleMessage(rdr::InStream* is, rfb::CConnection* conn) override;

  // The operating system the server last reported, or null.
  const char* operatingSystem() const { return operatingSystem_.get(); }

 private:
  std::unique_ptr<char[]> operatingSystem_;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_VERSIONINFOEXTENSION_H
