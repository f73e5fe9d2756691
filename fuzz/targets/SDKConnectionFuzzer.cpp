// The engine's connection (qovviewersdk::SDKConnection) once initialised:
// after a scripted 4.x handshake and ServerInit, the fuzzer's server bytes
// arrive in pieces (extension enable and disable messages, messages of the
// built-in extensions and of an application extension, Sync and its ack,
// desktop size changes, ordinary updates) between the application's own
// requests and the passing of time, with the application drawing into a
// bounded frame buffer (see common/ViewerRig.h).
//
// Input: arrival plan; U8 setup (bits 0-2 server pixel format, mod 6; bit
// 3 a 16-bit application frame buffer instead of 32-bit; bit 4 a
// skin-fetch callback registered; bit 5 version 4.0 instead of 4.1; bit 6
// the application extension registered; bit 7 a short watchdog); U8
// extensions enabled before ServerInit (bit i: kAnnounce[i]); U16 width
// and U16 height (1 to 1024 and 1 to 768); counted server bytes sent
// before ServerInit (a device's information there starts a skin fetch);
// then steps to the end, each a U8 kind:
//   0-3  counted server bytes
//   4    U16 milliseconds pass
//   5    U8 application request (mod 9) with its arguments, as the engine's
//        entries hand it to the viewer thread
//   6    U8 parameter change (mod kParameters)
//   7    the application answers a pending skin fetch (U8 status)
// The stream then ends.
//
// Exceptions the connection throws end the session, as on the viewer
// thread; crashes, leaks, sanitizer reports and hangs are findings. Checked
// besides: every lock lies inside the frame the application was told of,
// and what the client wrote is whole framed messages whenever the
// connection stops to wait.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Arrivals.h"
#include "common/ConnectionFormats.h"
#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "common/ViewerRig.h"
#include "viewersdk/viewer/ControlMessages.h"

namespace {

namespace ControlMessages = qovviewersdk::ControlMessages;
using fuzz::Bytes;
using fuzz::ViewerRig;
using qovviewersdk::ServerSideScalingSettings;

const char* const kAnnounce[8] = {
    "VersionInfo",           "Device",      "EncoderConfig", "ServerSideScaling",
    "WatchdogConfiguration", "DesktopName", "RelPtrCtrl",    ViewerRig::kExtensionName};

const std::pair<const char*, const char*> kParameters[] = {{"SkinAlignment", "top"},
                                                           {"SkinAlignment", "left"},
                                                           {"PreferredEncoding", "Raw"},
                                                           {"PreferredEncoding", "ZRLE"},
                                                           {"InvalidRegionTracking", "full"},
                                                           {"InvalidRegionTracking", "bounding"},
                                                           {"RequestUpdatesEvent", "UpdateEnd"},
                                                           {"WatchdogPingInterval", "100"},
                                                           {"WatchdogPingCount", "0"},
                                                           {"EncodingJPEGQuality", "3"},
                                                           {"PointerRateLimit", "50"},
                                                           {"SendPointerEvents", "0"}};

QovPixelFormat publicFormat(const rfb::PixelFormat& pf) {
  QovPixelFormat f;
  f.bitsPerPixel = static_cast<uint8_t>(pf.bpp);
  f.depth = static_cast<uint8_t>(pf.depth);
  f.bigEndian = pf.bigEndian ? 1 : 0;
  f.trueColour = pf.trueColour ? 1 : 0;
  f.redMax = static_cast<uint16_t>(pf.redMax);
  f.greenMax = static_cast<uint16_t>(pf.greenMax);
  f.blueMax = static_cast<uint16_t>(pf.blueMax);
  f.redShift = static_cast<uint8_t>(pf.redShift);
  f.greenShift = static_cast<uint8_t>(pf.greenShift);
  f.blueShift = static_cast<uint8_t>(pf.blueShift);
  return f;
}

void request(ViewerRig& rig, fuzz::FuzzInput& in) {
  QovViewerImplBase* viewer = rig.viewer.get();
  switch (in.u8() % 9) {
    case 0: {
      ControlMessages::EnableDisplayUpdates m(viewer, in.flag());
      viewer->dispatchControlMessage(m);
      break;
    }
    case 1: {
      const Bytes payload = in.counted();
      ControlMessages::SendExtensionMessage m(viewer, rig.extension, payload.data(),
                                              static_cast<int32_t>(payload.size()));
      viewer->dispatchControlMessage(m);
      break;
    }
    case 2: {
      const bool down = in.flag();
      ControlMessages::SendKeyEvent m(viewer, down, in.u32());
      viewer->dispatchControlMessage(m);
      break;
    }
    case 3: {
      const uint8_t mask = in.u8();
      const uint16_t x = in.u16();
      ControlMessages::SendPointerEvent m(viewer, mask, x, in.u16());
      viewer->dispatchControlMessage(m);
      break;
    }
    case 4: {
      ControlMessages::FrameBufferRendered m(viewer);
      viewer->dispatchControlMessage(m);
      break;
    }
    case 5: {
      const uint8_t flags = in.u8();
      QovRectangle area;
      area.left = in.u16();
      area.top = in.u16();
      area.right = area.left + in.u8();
      area.bottom = area.top + in.u8();
      ControlMessages::FrameBufferUpdateRequest m(viewer, (flags & 4) ? &area : nullptr,
                                                  (flags & 1) != 0, (flags & 2) != 0);
      viewer->dispatchControlMessage(m);
      break;
    }
    case 6: {
      const uint8_t choice = in.u8();
      const QovPixelFormat format = publicFormat(fuzz::connectionFormat(choice));
      ControlMessages::SetPixelFormat m(viewer, (choice & 0x80) ? nullptr : &format);
      viewer->dispatchControlMessage(m);
      break;
    }
    case 7: {
      const int32_t first = static_cast<int32_t>(in.u32());
      const int32_t second = static_cast<int32_t>(in.u32());
      const bool flag = in.flag();
      // The engine's entry refuses the other pairs before posting.
      if (!ServerSideScalingSettings::acceptable(first, second)) break;
      ControlMessages::SetServerSideScaling m(viewer,
                                              ServerSideScalingSettings(first, second, flag));
      viewer->dispatchControlMessage(m);
      break;
    }
    default: {
      const Bytes text = in.counted();
      const int32_t length = static_cast<int32_t>(text.size());
      ControlMessages::SendClientCutText m(viewer, reinterpret_cast<const char*>(text.data()),
                                           length, length);
      viewer->dispatchControlMessage(m);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogger::install();
  fuzz::FuzzInput in(data, size);
  fuzz::Arrivals arrivals(in);
  const uint8_t setupBits = in.u8();
  const uint8_t announce = in.u8();
  ViewerRig::Setup setup;
  setup.serverFormat = fuzz::connectionFormat(setupBits & 7);
  if (setupBits & 8) setup.appFormat = rfb::PixelFormat(16, 16, false, true, 31, 63, 31, 11, 5, 0);
  setup.skinFetch = (setupBits & 16) != 0;
  setup.minor = (setupBits & 32) ? 0 : 1;
  setup.extension = (setupBits & 64) != 0;
  if (setupBits & 128) {
    setup.parameters.push_back({"WatchdogPingInterval", "50"});
    setup.parameters.push_back({"WatchdogPingCount", "2"});
  }
  for (int i = 0; i < 8; ++i)
    if (announce & (1 << i)) setup.announce.push_back(kAnnounce[i]);
  setup.width = 1 + in.u16() % 1024;
  setup.height = 1 + in.u16() % 768;
  setup.beforeInit = in.counted();

  ViewerRig rig(setup, arrivals);
  rig.feed(ViewerRig::handshake(setup));
  while (in.left() > 0 && !rig.failed()) {
    const uint8_t kind = in.u8() % 8;
    if (kind < 4) {
      rig.feed(in.counted());
    } else if (kind == 4) {
      rig.advanceMs(in.u16());
    } else if (kind == 5) {
      request(rig, in);
    } else if (kind == 6) {
      const auto& p = kParameters[in.u8() % (sizeof kParameters / sizeof kParameters[0])];
      ControlMessages::SetParameter m(rig.viewer.get(), p.first, p.second);
      rig.viewer->dispatchControlMessage(m);
    } else {
      const uint8_t status = in.u8();
      if (rig.app.skinFetchAsked()) {
        rig.app.clearSkinFetchAsked();
        ControlMessages::SkinFetchCallbackComplete m(rig.viewer.get(), status);
        rig.viewer->dispatchControlMessage(m);
      }
    }
    if (!rig.failed()) FUZZ_CHECK(rig.outputIsWholeMessages());
  }
  rig.finish();
  return 0;
}
