// QovViewerSDKInitialize: the engine's one exported function. It fills the
// caller's table as far as its declared size reaches and runs the engine's
// process-wide start-up once: the random source, the cryptography library's
// hooks and entropy, the keysym maps. A start-up that failed is tried again
// by the next call.
#include <cstring>
#include <exception>
#include <mutex>

#include "QovViewerSDK.h"
#include "crypto/CryptoThreading.h"
#include "plat/Exception.h"
#include "plat/LogSource.h"
#include "rdr/Random.h"
#include "viewersdk/keysyms/Keysyms.h"
#include "viewersdk/sdk/EntryPoints.h"

namespace {

const plat::LogSource kLog("ViewerSDK");

std::mutex startUpMutex;
bool startedUp = false;  // guarded by startUpMutex

bool startUp() {
  std::lock_guard<std::mutex> hold(startUpMutex);
  if (startedUp) return true;
  try {
    rdr::impl::Random::initialise();
    crypto::initCryptoThreading();
    qovviewersdk::initialiseKeysymMaps();
    qovviewersdk::initialiseKeysymProperties();
    startedUp = true;
  } catch (const plat::Exception& e) {
    kLog.error("engine start-up failed: %s", e.what());
  } catch (const std::exception& e) {
    kLog.error("engine start-up failed: %s", e.what());
  } catch (...) {
    kLog.error("engine start-up failed");
  }
  return startedUp;
}

}  // namespace

extern "C" QovViewerError QovViewerSDKInitialize(QovViewerSDK* sdk, size_t size) {
  if (!sdk || size < QOV_VIEWER_SDK_HEADER_SIZE || size > sizeof(QovViewerSDK))
    return QovViewerErrorInvalidParameter;
  std::memset(sdk, 0, size);
  qovviewersdk::fillEntryPoints(sdk, size);
  return startUp() ? QovViewerErrorNone : QovViewerErrorFailed;
}
