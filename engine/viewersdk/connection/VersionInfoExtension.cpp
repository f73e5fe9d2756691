/*
 * Reads a VersionInfo server message: two U16 version numbers, then, for version (1, 1) only, five
 * length-limited strings that are logged, with the fifth kept as the operating system. Every
 * message ends by setting the stream checkpoint and returning true.
 */
#include "viewersdk/connection/VersionInfoExtension.h"

#include <cstring>

#include "plat/LogSource.h"
#include "plat/StringUtils.h"
#include "rdr/InStream.h"

namespace qovviewersdk {

namespace {

const plat::LogSource vlog("VersionInfo");

}  // namespace

bool VersionInfoExtension::handleMessage(rdr::InStream* is, rfb::CConnection*) {
  const uint16_t a = is->readU16();
  const uint16_t b = is->readU16();
  if (a == 1 && b == 1) {
    std::unique_ptr<char[]> texts[5];
    for (auto& text : texts) text.reset(is->readString(kMaxStringLength));
    // The stored copy is replaced only when the reported text differs, so a repeated identical
    // report keeps the existing buffer.
    if (!operatingSystem_ || std::strcmp(operatingSystem_.get(), texts[4].get()) != 0)
      operatingSystem_.reset(plat::duplicateString(texts[4].get()));
    vlog.info("Server Qov Software Name: '%s'", texts[0].get());
    vlog.info("Server Qov Software Version: '%s'", texts[1].get());
    vlog.info("Server Application Name: '%s'", texts[2].get());
    vlog.info("Server Application Version: '%s'", texts[3].get());
    vlog.info("Server Operating System: '%s'", texts[4].get());
  }
  is->setCheckpoint();
  return true;
}

}  // namespace qovviewersdk
