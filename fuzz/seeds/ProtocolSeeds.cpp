// Seeds of the protocol targets: what the test server sends after
// ServerInit in both dialects (updates in every encoding, cursors, colour
// maps, bells, clipboard texts, 4.x extension messages and Sync), the
// rectangle data of CopyRect and the cursors, and whole handshakes for
// every security type, all played by the test server over canned client
// bytes.
#include <functional>
#include <string>
#include <vector>

#include "common/Arrivals.h"
#include "common/FuzzInput.h"
#include "common/RectMessageTarget.h"
#include "rdr/MemOutStream.h"
#include "rfbserver/Extensions.h"
#include "rfbserver/Framing.h"
#include "rfbserver/Image.h"
#include "rfbserver/PixelFormat.h"
#include "rfbserver/RectEncoder.h"
#include "rfbserver/Script.h"
#include "rfbserver/ServerSession.h"
#include "rfbserver/ServerSession4.h"
#include "rfbserver/Transport.h"
#include "rfbserver/WireBuffer.h"
#include "seeds/SeedWriter.h"
#include "seeds/ServerFormats.h"

namespace {

using fuzz::Bytes;
using fuzz::serverFormat;
using rfbserver::RectSpec;
namespace enc = rfbserver::encoding;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// A small cursor: an arrow of opaque, half-transparent and clear pixels.
rfbserver::Image cursorImage(int width, int height) {
  rfbserver::Image image(width, height, rfbserver::rgb(0, 0, 0, 0));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x <= y && x < width; ++x)
      image.set(x, y, x == y ? rfbserver::rgb(0, 0, 0) : rfbserver::rgb(255, 255, 255, 128 + x));
  return image;
}

// What a client sends up to ClientInit with security type None.
Bytes clientHello(bool v4, int minor = -1) {
  if (v4) {
    const std::string version = minor == 0 ? "RFB 004.000\n" : "RFB 004.001\n";
    return concat({text(version), {1}, rfbserver::Framing::frame({0, 16, 1})});
  }
  return concat({text("RFB 003.008\n"), {1}, {1}});
}

rfbserver::ServerConfig config(int major, int minor, int format, int width, int height) {
  rfbserver::ServerConfig c;
  c.versionMajor = major;
  c.versionMinor = minor;
  c.pixelFormat = serverFormat(format);
  c.width = width;
  c.height = height;
  c.name = "seed desktop";
  return c;
}

rfbserver::Dialect4Config dialect() {
  rfbserver::Dialect4Config d;
  d.announce = {"RelPtrCtrl", "DesktopName", "EncodingList"};
  d.encodingList = {16, 5, 0};
  return d;
}

// The test server's bytes after ServerInit: a session in `format` is
// handshaken over canned client bytes, then `play` sends.
Bytes afterServerInit(bool v4, int format, int width, int height,
                      const std::function<void(rfbserver::ServerSession&)>& play) {
  rfbserver::MemoryTransport t(clientHello(v4));
  if (v4) {
    rfbserver::ServerSession4 s(config(4, 1, format, width, height), dialect(), &t, &t);
    s.handshake();
    t.takeOutput();
    play(s);
  } else {
    rfbserver::ServerSession s(config(3, 8, format, width, height), &t, &t);
    s.handshake();
    t.takeOutput();
    play(s);
  }
  return t.takeOutput();
}

// Updates in every encoding the format can carry, a cursor and one with
// alpha, DesktopSize, a colour map, a bell and a clipboard text.
void playEverything(rfbserver::ServerSession& s, int format) {
  const rfbserver::PixelFormat pf = serverFormat(format);
  if (format == 0)
    s.sendColourMapEntries(0, {{0, 0, 0}, {65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}});
  std::vector<RectSpec> rects = {RectSpec::pixels(enc::kRaw, {0, 0, 8, 4}),
                                 RectSpec::copy({8, 0, 8, 4}, 0, 0),
                                 RectSpec::pixels(enc::kZlib, {0, 12, 10, 10})};
  // The viewer takes no 24-bit pixels in RRE and Hextile.
  if (pf.bpp != 24) {
    rects.push_back(RectSpec::pixels(enc::kRRE, {0, 4, 16, 8}));
    rects.push_back(RectSpec::pixels(enc::kHextile, {16, 0, 18, 17}));
  }
  for (int32_t e : {enc::kTRLE, enc::kZRLE, enc::kJRLE})
    if (enc::carries(e, pf)) rects.push_back(RectSpec::pixels(e, {10, 17, 20, 7}));
  rects.push_back(RectSpec::pixels(enc::kJPEG, {30, 0, 10, 8}));
  s.sendUpdate(rects);
  s.sendUpdate({RectSpec::cursorShape(cursorImage(6, 9), 1, 1),
                RectSpec::alphaCursor(cursorImage(5, 5), 0, 0, enc::kZRLE),
                RectSpec::desktopSize(44, 30), RectSpec::pixels(enc::kRaw, {40, 26, 4, 4})});
  s.sendBell();
  s.sendServerCutText("clipboard text \xE9");
  s.sendUpdate({});
}

// The 4.x messages only: extension state and message, Sync both ways,
// ConnClose last.
void play4Only(rfbserver::ServerSession4& s) {
  s.sendExtensionState("RelPtrCtrl", true);
  s.sendExtensionMessage("DesktopName", {5, 'h', 'e', 'l', 'l', 'o'});
  s.sendExtensionMessage("Unknown", {2, 1, 2});
  s.sendSync(0x12345678, false);
  s.sendSync(7, true);
  s.sendConnClose("bye", true);
}

struct ReaderSeed {
  std::string name;
  bool v4;
  int format;
  uint8_t plan;
};

}  // namespace

QV_FUZZ_SEEDS(rfb_reader) {
  const std::vector<ReaderSeed> seeds = {
      {"v3-colour-map", false, 0, 0}, {"v3-rgb565-be", false, 2, 7}, {"v3-24-bit", false, 3, 0},
      {"v3-rgb888", false, 4, 150},   {"v3-be-32", false, 5, 0},     {"v4-colour-map", true, 0, 0},
      {"v4-rgb565", true, 1, 0},      {"v4-rgb888", true, 4, 200},   {"v4-be-32", true, 5, 3}};
  for (const ReaderSeed& seed : seeds) {
    const Bytes bytes =
        afterServerInit(seed.v4, seed.format, 48, 32, [&](rfbserver::ServerSession& s) {
          playEverything(s, seed.format);
          if (seed.v4) play4Only(static_cast<rfbserver::ServerSession4&>(s));
        });
    fuzz::InputBuilder b;
    fuzz::Arrivals::writePlan(b, seed.plan, 9);
    b.u8(static_cast<uint32_t>((seed.format << 3) | (seed.v4 ? 1 : 0))).u8(47).u8(31);
    b.append(bytes);
    out.seed(seed.name, b.bytes());
  }
  // ServerInit from the fuzzer's bytes, with the older minor versions.
  for (bool v4 : {false, true}) {
    rfbserver::MemoryTransport t(v4 ? clientHello(true, 0) : concat({text("RFB 003.003\n"), {1}}));
    if (v4) {
      rfbserver::ServerSession4 s(config(4, 0, 4, 20, 10), dialect(), &t, &t);
      s.handshake();
    } else {
      rfbserver::ServerSession s(config(3, 3, 4, 20, 10), &t, &t);
      s.handshake();
    }
    Bytes handshake = t.takeOutput();
    // From ServerInit on: the 3.3 handshake is the version, the type and
    // no result; the 4.0 one the version, the types and the result.
    handshake.erase(handshake.begin(), handshake.begin() + (v4 ? 18 : 16));
    fuzz::InputBuilder b;
    fuzz::Arrivals::writePlan(b, 0, 0);
    b.u8((4 << 3) | 4 | 2 | (v4 ? 1 : 0)).u8(0).u8(0).append(handshake);
    out.seed(v4 ? "v4-0-own-server-init" : "v3-3-own-server-init", b.bytes());
  }
}

QV_FUZZ_SEEDS(rfb_copyrect) {
  for (int format : {0, 2, 3, 5}) {
    for (bool v4 : {false, true}) {
      const fuzz::RectSeedHeader rects[3] = {{4, 4, 8, 8}, {0, 0, 40, 30}, {30, 20, 0, 5}};
      fuzz::InputBuilder b;
      fuzz::writeRectMessageHeader(b, v4 ? 2 : 0, v4, format, 40, 30, v4 ? 5 : 200, rects, 3);
      b.u16(20).u16(10).u16(0).u16(0).u16(40).u16(0);
      out.seed((v4 ? "v4-format-" : "v3-format-") + std::to_string(format), b.bytes());
    }
  }
}

QV_FUZZ_SEEDS(rfb_cursor) {
  const rfbserver::ColourMap map;
  for (int format = 0; format < 6; ++format) {
    const bool v4 = format % 2 == 1;
    const rfbserver::PixelTranslator tr(serverFormat(format), &map);
    const fuzz::RectSeedHeader rects[2] = {{2, 3, 7, 9}, {0, 0, 16, 2}};
    fuzz::InputBuilder b;
    fuzz::writeRectMessageHeader(b, static_cast<uint8_t>(format * 3), v4, format, 64, 48, 200,
                                 rects, 2);
    for (const fuzz::RectSeedHeader& r : rects) {
      rfbserver::WireBuffer data;
      rfbserver::RectEncoder::encodeCursor(cursorImage(r.w, r.h), tr, data);
      b.append(data.bytes());
    }
    out.seed("format-" + std::to_string(format), b.bytes());
  }
}

QV_FUZZ_SEEDS(rfb_cursor_alpha) {
  const int32_t inners[] = {enc::kRaw,  enc::kRRE,  enc::kHextile, enc::kZlib,
                            enc::kTRLE, enc::kZRLE, enc::kJPEG,    enc::kJRLE};
  int i = 0;
  for (int32_t inner : inners) {
    for (bool v4 : {false, true}) {
      const fuzz::RectSeedHeader rects[1] = {{3, 2, 12, 10}};
      // The first cursor's data, then a second cursor of the same inner
      // encoding as a whole update (whose decoder state runs on).
      const Bytes bytes = afterServerInit(v4, 4, 64, 48, [&](rfbserver::ServerSession& s) {
        rfbserver::WireBuffer data;
        s.encoder().encodeAlphaCursor(inner, cursorImage(12, 10), {}, data);
        s.sendBytes(v4 ? rfbserver::Framing::frame(data.bytes()) : data.bytes());
        s.sendUpdate({RectSpec::alphaCursor(cursorImage(9, 17), 8, 16, inner)});
      });
      fuzz::InputBuilder b;
      fuzz::writeRectMessageHeader(b, static_cast<uint8_t>(i++ % 3 == 0 ? 140 : 0), v4, v4 ? 5 : 0,
                                   64, 48, 4, rects, 1);
      b.append(bytes);
      out.seed(std::string(v4 ? "v4-inner-" : "v3-inner-") + std::to_string(inner), b.bytes());
    }
  }
}

namespace {

// One run of the connection target: options, prelude, sealed part, rest.
struct ConnectionSeed {
  std::string name;
  uint8_t plan;
  uint8_t accepted;
  uint8_t flags;
  uint8_t stage;
  uint8_t maxPayload;
  uint8_t format;
  Bytes prelude;
  Bytes sealed;
  Bytes rest;
};

void writeConnectionSeed(fuzz::SeedWriter& out, const ConnectionSeed& s) {
  fuzz::InputBuilder b;
  fuzz::Arrivals::writePlan(b, s.plan, 5);
  b.u8(s.accepted).u8(s.flags).u8(s.stage).u8(s.maxPayload).u8(s.format);
  b.counted(s.prelude).counted(s.sealed).append(s.rest);
  out.seed(s.name, b.bytes());
}

// A whole handshake by the test server over `client`, then a few
// messages; the bytes are cut after the first `prelude` ones.
std::pair<Bytes, Bytes> handshake(const rfbserver::ServerConfig& c, bool v4, const Bytes& client,
                                  size_t prelude) {
  rfbserver::MemoryTransport t(client);
  auto play = [](rfbserver::ServerSession& s) {
    s.sendUpdate({RectSpec::pixels(enc::kRaw, {0, 0, 4, 4}),
                  RectSpec::pixels(enc::kHextile, {4, 4, 12, 12})});
    s.sendServerCutText("after the handshake");
  };
  if (v4) {
    rfbserver::ServerSession4 s(c, dialect(), &t, &t);
    if (s.handshake() == rfbserver::HandshakeOutcome::Ready) play(s);
  } else {
    rfbserver::ServerSession s(c, &t, &t);
    if (s.handshake() == rfbserver::HandshakeOutcome::Ready) play(s);
  }
  Bytes all = t.takeOutput();
  Bytes head(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(prelude));
  return {head, Bytes(all.begin() + static_cast<std::ptrdiff_t>(prelude), all.end())};
}

}  // namespace

QV_FUZZ_SEEDS(rfb_connection) {
  const Bytes v38 = text("RFB 003.008\n");
  const Bytes v41 = text("RFB 004.001\n");
  // Types 1 and 2 end to end in 3.3, 3.8 and 4.1.
  {
    auto [prelude, rest] = handshake(config(3, 8, 4, 16, 16), false, clientHello(false), 14);
    writeConnectionSeed(out, {"none-3.8", 0, 0x01, 0, 0, 0, 6, prelude, {}, rest});
    writeConnectionSeed(out, {"none-3.8-pending-verdict", 1, 0x01, 16, 0, 0, 0, prelude, {}, rest});
  }
  {
    rfbserver::ServerConfig c = config(3, 3, 2, 16, 16);
    auto [prelude, rest] = handshake(c, false, concat({text("RFB 003.003\n"), {1}}), 16);
    writeConnectionSeed(out, {"none-3.3", 160, 0x01, 2, 0, 0, 2, prelude, {}, rest});
  }
  {
    auto [prelude, rest] = handshake(config(4, 1, 4, 16, 16), true, clientHello(true), 14);
    writeConnectionSeed(out, {"none-4.1", 0, 0x01, 0, 0, 0, 4, prelude, {}, rest});
  }
  {
    rfbserver::ServerConfig c = config(3, 8, 4, 16, 16);
    c.security = {{2, rfbserver::AuthKind::Password}};
    c.challenge = rfbserver::Challenge{};
    c.result.mode = rfbserver::SecurityResultConfig::Mode::Accept;
    const Bytes client = concat({v38, {2}, Bytes(16, 0), {1}});
    auto [prelude, rest] = handshake(c, false, client, 14);
    writeConnectionSeed(out, {"password-3.8", 0, 0x02, 0, 0, 0, 6, prelude, {}, rest});
    writeConnectionSeed(out, {"password-3.8-later", 4, 0x03, 4, 0, 0, 4, prelude, {}, rest});
    c.result.mode = rfbserver::SecurityResultConfig::Mode::Reject;
    auto [failedPrelude, failedRest] = handshake(c, false, client, 14);
    writeConnectionSeed(out,
                        {"password-rejected", 0, 0x02, 0, 0, 0, 6, failedPrelude, {}, failedRest});
  }
  {
    rfbserver::ServerConfig c = config(3, 8, 4, 16, 16);
    c.refuse = true;
    // The reason comes with the types: all of it is prelude.
    auto [prelude, rest] = handshake(c, false, v38, 13);
    writeConnectionSeed(out, {"refused-3.8", 0, 0, 0, 0, 0, 6, concat({prelude, rest}), {}, {}});
  }
  // The RA2 family: the server plays the exchange; the sealed part holds
  // the credential request or the passphrase, the rest the security
  // result and what follows (taken from a None handshake after its types).
  const Bytes rest38 = handshake(config(3, 8, 4, 16, 16), false, clientHello(false), 14).second;
  const Bytes rest41 = handshake(config(4, 1, 4, 16, 16), true, clientHello(true), 14).second;
  const uint8_t types[8] = {1, 2, 5, 6, 129, 130, 13, 14};
  for (int i = 2; i < 8; ++i) {
    const uint8_t type = types[i];
    const bool rev = type == 13 || type == 14;
    const Bytes sealed = rev ? concat({{5}, text("tulip")}) : Bytes{1};
    const uint8_t bit = static_cast<uint8_t>(1 << i);
    const std::string name = "ra2-" + std::to_string(type);
    const uint8_t atOnce = rev ? 32 : 0;
    const uint8_t later = rev ? 32 | 64 | 16 : 4 | 16;
    writeConnectionSeed(
        out, {name + "-3.8", 0, bit, atOnce, 3, 0, 6, concat({v38, {1, type}}), sealed, rest38});
    writeConnectionSeed(out, {name + "-4.1-later", 2, bit, later, 3, 7, 4,
                              concat({v41, {2, 1, type}}), sealed, rest41});
  }
  // The earlier stages, and a request for nothing.
  for (uint8_t stage = 0; stage < 3; ++stage)
    writeConnectionSeed(out, {"ra2-5-stage-" + std::to_string(stage),
                              0,
                              0x04,
                              0,
                              stage,
                              0,
                              6,
                              concat({v38, {1, 5}}),
                              {},
                              Bytes(300, 0x11)});
  writeConnectionSeed(
      out, {"ra2-6-no-credentials", 0, 0x08, 0, 3, 0, 6, concat({v38, {1, 6}}), {0}, rest38});
}

namespace {

// A server message of the 4.x dialect as the test server frames it.
Bytes framed(const Bytes& body) {
  return rfbserver::Framing::frame(body);
}

Bytes extensionMessage(const std::string& name, const std::function<void(rdr::OutStream&)>& write) {
  rdr::MemOutStream payload;
  write(payload);
  return framed(rfbserver::Extensions::extensionMessage(
      name, Bytes(payload.data(), payload.data() + payload.length())));
}

void writeText(rdr::OutStream& os, const std::string& s) {
  os.writeU32(static_cast<uint32_t>(s.size()));
  os.writeBytes(s.data(), s.size());
}

// The steps of the sdk_connection target's input.
class ConnectionSteps {
 public:
  explicit ConnectionSteps(fuzz::InputBuilder& b) : b_(b) {}
  // Server bytes in counted pieces.
  void server(const Bytes& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 4000) {
      const size_t n = std::min<size_t>(4000, bytes.size() - at);
      b_.u8(0).counted(Bytes(bytes.begin() + at, bytes.begin() + at + n));
    }
  }
  void wait(uint16_t ms) { b_.u8(4).u16(ms); }
  fuzz::InputBuilder& request(uint8_t kind) { return b_.u8(5).u8(kind); }
  void parameter(uint8_t index) { b_.u8(6).u8(index); }
  void skinFetched(uint8_t status) { b_.u8(7).u8(status); }

 private:
  fuzz::InputBuilder& b_;
};

}  // namespace

// Whole sessions of the engine's connection after its handshake: the
// built-in extensions' messages as the engine reads them, the application
// extension, Sync and its ack, updates of every kind, desktop size
// changes, and the application's requests between them.
QV_FUZZ_SEEDS(sdk_connection) {
  const uint32_t kFormatChangeSyncId = 0xF023A7C4;
  const Bytes versionInfo = extensionMessage("VersionInfo", [](rdr::OutStream& os) {
    os.writeU16(1);
    os.writeU16(1);
    for (const char* t : {"server", "4.1", "desktop", "1.0", "an operating system"})
      writeText(os, t);
  });
  const Bytes deviceInformation = extensionMessage("Device", [](rdr::OutStream& os) {
    os.writeU8(3);
    for (const char* t : {"maker", "model", "revision"}) writeText(os, t);
    os.writeU16(1);
  });
  const Bytes deviceState = extensionMessage("Device", [](rdr::OutStream& os) {
    os.writeU8(0);
    os.writeU8(1);
    os.writeU32(2);
    os.writeU32(3);
    os.writeU32(4);
    os.writeU16(2);
  });
  const Bytes flipMode = extensionMessage("Device", [](rdr::OutStream& os) {
    os.writeU8(1);
    os.writeU16(3);
  });
  const Bytes deviceSetting = extensionMessage("Device", [](rdr::OutStream& os) {
    os.writeU8(4);
    os.writeU32(7);
    os.writeU32(9);
  });
  const Bytes applicationMessage =
      framed(rfbserver::Extensions::extensionMessage("fuzz.ext", {1, 2, 3, 4, 5}));

  struct Seed {
    std::string name;
    int format;
    uint8_t plan;
    uint8_t setup;  // beyond the format bits
  };
  const std::vector<Seed> seeds = {{"colour-map", 0, 0, 64 | 16 | 128},
                                   {"rgb565-app16", 1, 0, 64 | 8},
                                   {"24-bit-v4-0", 3, 5, 64 | 32},
                                   {"rgb888-skin", 4, 150, 64 | 16},
                                   {"be-32", 5, 0, 64 | 128}};
  for (const Seed& seed : seeds) {
    fuzz::InputBuilder b;
    fuzz::Arrivals::writePlan(b, seed.plan, 3);
    b.u8(static_cast<uint32_t>(seed.format) | seed.setup).u8(0xFF).u16(47).u16(31);
    // With a skin-fetch callback, the device's information before
    // ServerInit holds the initialisation until the fetch is answered.
    const bool skin = (seed.setup & 16) != 0;
    b.counted(skin ? deviceInformation : versionInfo);
    ConnectionSteps steps(b);
    steps.server(concat({versionInfo, deviceInformation}));
    steps.skinFetched(0);
    steps.server(concat({deviceState, flipMode, deviceSetting, applicationMessage}));
    steps.server(afterServerInit(true, seed.format, 48, 32, [&](rfbserver::ServerSession& s) {
      playEverything(s, seed.format);
    }));
    steps.request(6).u8(static_cast<uint32_t>(seed.format + 1));
    steps.server(afterServerInit(true, seed.format, 48, 32, [&](rfbserver::ServerSession& s) {
      auto& s4 = static_cast<rfbserver::ServerSession4&>(s);
      s4.sendSync(kFormatChangeSyncId, true);
      s4.sendSync(0x12345678, false);
      s4.sendExtensionState("fuzz.ext", false);
      s4.sendExtensionState("WatchdogConfiguration", false);
      s4.sendExtensionState("ServerSideScaling", true);
      s4.sendUpdate({RectSpec::desktopSize(70, 20), RectSpec::pixels(enc::kRaw, {60, 10, 10, 10})});
    }));
    steps.request(0).u8(0);
    steps.request(0).u8(1);
    steps.request(1).counted({9, 8, 7});
    steps.request(2).u8(1).u32(0x61);
    steps.request(3).u8(1).u16(5).u16(6);
    steps.request(4);
    steps.request(5).u8(4 | 2).u16(1).u16(2).u8(3).u8(4);
    steps.request(7).u32(2).u32(3).u8(1);
    steps.request(8).counted(text("client text"));
    for (uint8_t i = 0; i < 12; ++i) steps.parameter(i);
    steps.wait(200);
    steps.server(framed(rfbserver::Extensions::connCloseMessage("bye", true)));
    out.seed(seed.name, b.bytes());
  }
}
