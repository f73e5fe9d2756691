// The protocol client end to end: a timed connection over a loopback
// socket against the independent RFB test server, in 3.8 and 4.1.
//
// - Every encoding with a registered decoder, in an 8-bit colour-map, a
//   16-bit (big-endian) and a 32-bit format, delivered whole, in small
//   pieces, and with pauses inside messages: the client's frame must match
//   what the server's source image shows, pixel for pixel. JPEG pixels are
//   compared with the image library's own decode of the same JPEG.
//   Encodings without a decoder in this build are skipped by name.
// - Server messages (colour map, bell, clipboard text, desktop size, both
//   cursors, the 4.x extensions and Sync) arrive as handler calls, and the
//   client's messages reach the server.
// - The server closing after any number of bytes ends the client with a
//   clear error (run under the sanitizers for leaks).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "EndToEndRig.h"
#include "rdr/InStream.h"
#include "rfb/EncodingNames.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/decoders/DecoderRegistry.h"
#include "rfb/pixels/CursorWithAlpha.h"
#include "rfb/pixels/CursorWithMask.h"
#include "rfb/protocol/CMsgWriter.h"
#include "rfb/protocol/EncoderConfigExtension.h"
#include "rfb/protocol/ServerSideScalingExtension.h"
#include "rfb/protocol/WatchdogConfigurationExtension.h"
#include "rfbserver/Extensions.h"

namespace {

namespace enc = rfbserver::encoding;
using e2e::EndToEndClient;
using e2e::Loopback;
using e2e::ServerModel;
using e2e::TestServer;
using rfbserver::Image;
using rfbserver::Rect;
using rfbserver::RectSpec;
using rfbserver::ServerSession4;

constexpr int kWidth = 197;
constexpr int kHeight = 131;

// Every encoding the test server produces pixels in.
const int32_t kEncodings[] = {enc::kRaw,  enc::kRRE,  enc::kHextile, enc::kZlib,
                              enc::kTRLE, enc::kZRLE, enc::kJPEG,    enc::kJRLE};

bool registered(int encoding) {
  std::vector<int> list;
  rfb::DecoderRegistry::listEncodings(encoding, false, list);
  return !list.empty() && list.front() == encoding;
}

enum class Format { kColourMap8, k16, k32 };

rfb::PixelFormat clientFormat(Format f) {
  switch (f) {
    case Format::kColourMap8:
      return rfb::PixelFormat(8, 8, false, false, 0, 0, 0, 0, 0, 0);
    case Format::k16:
      return rfb::PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0);
    case Format::k32:
    default:
      // Red in the low byte: not the server's own layout.
      return rfb::PixelFormat(32, 24, false, true, 255, 255, 255, 0, 8, 16);
  }
}

const char* formatName(Format f) {
  return f == Format::kColourMap8 ? "ColourMap8" : f == Format::k16 ? "Rgb565BE" : "Rgb888";
}

// A 6 x 6 x 6 cube and 40 greys, each 16-bit value an exact 8-bit one.
std::vector<rfbserver::ColourMapEntry> palette() {
  std::vector<rfbserver::ColourMapEntry> entries;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries.push_back({static_cast<uint16_t>(r * 51 * 257), static_cast<uint16_t>(g * 51 * 257),
                           static_cast<uint16_t>(b * 51 * 257)});
  for (int i = 0; i < 40; ++i) {
    const uint16_t v = static_cast<uint16_t>((i * 255 / 39) * 257);
    entries.push_back({v, v, v});
  }
  return entries;
}

rfbserver::ServerConfig serverConfig(int major, int minor) {
  rfbserver::ServerConfig config;
  config.versionMajor = major;
  config.versionMinor = minor;
  config.width = kWidth;
  config.height = kHeight;
  config.name = "end to end";
  return config;
}

// How the server's bytes travel.
enum class Delivery {
  kWhole,   // each message in one write
  kPieces,  // pieces of 1 to 1460 bytes, each its own write
  kPauses,  // 1500-byte pieces with a pause after each
};

const char* deliveryName(Delivery d) {
  return d == Delivery::kWhole ? "Whole" : d == Delivery::kPieces ? "Pieces" : "Pauses";
}

void shape(ServerSession4& s, Delivery d) {
  if (d == Delivery::kPieces)
    s.output().splitInto({1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1460});
  if (d == Delivery::kPauses)
    s.output().splitInto({1500}, [] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); });
}

rfbserver::EncodeOptions optionsFor(int32_t encoding, bool paletteEdges = false) {
  rfbserver::EncodeOptions options;
  options.paletteEdges = paletteEdges;
  // JRLE: a JPEG and a ZRLE segment on every strip, then the automatic kind.
  if (encoding == enc::kJRLE) options.jrleSegments = {{29, 0}, {40, 1}};
  return options;
}

// The scene: the colour map (for a colour-map format), then an update of
// four rectangles covering the frame, a pause, and a second update of a
// CopyRect and a changed region; then the server waits for the client to go.
void sendScene(ServerSession4& s, int32_t encoding, bool paletteEdges, Delivery delivery,
               ServerModel* model) {
  s.awaitClientMessage(rfbserver::clientmsg::kFramebufferUpdateRequest);
  if (!s.clientFormat().trueColour) s.sendColourMapEntries(0, palette());
  Image& fb = s.framebuffer();
  e2e::drawDesktop(fb, 1);
  if (paletteEdges) {
    // 20 colours in the first rectangle, then 8 of them below: palettes of
    // a byte an index, and one that leaves colours in the slots past its end.
    auto colour = [](int i) {
      const uint32_t r = (i % 6) * 51, g = (i / 6 % 6) * 51, b = (5 - i % 4) * 51;
      return rfbserver::rgb(r, g, b);
    };
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < (y < 37 ? kWidth : 101); ++x)
        fb.set(x, y, colour((x * 7 + y * 3) % (y < 37 ? 20 : 8)));
  }
  model->reset(fb.width(), fb.height());
  shape(s, delivery);

  const rfbserver::EncodeOptions options = optionsFor(encoding, paletteEdges);
  const std::vector<RectSpec> first = {
      RectSpec::pixels(encoding, {0, 0, kWidth, 37}, options),
      RectSpec::pixels(encoding, {0, 37, 101, kHeight - 37}, options),
      RectSpec::pixels(encoding, {101, 37, kWidth - 101, 50}, options),
      RectSpec::pixels(encoding, {101, 87, kWidth - 101, kHeight - 87}, options),
  };
  s.sendUpdate(first);
  model->applyUpdate(s, first);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));

  Image next(kWidth, kHeight);
  e2e::drawDesktop(next, 2);
  const Rect changed{30, 20, 90, 60};
  for (int y = changed.y; y < changed.y + changed.h; ++y)
    for (int x = changed.x; x < changed.x + changed.w; ++x) fb.set(x, y, next.at(x, y));
  const std::vector<RectSpec> second = {
      RectSpec::copy({120, 70, 50, 40}, 8, 45),
      RectSpec::pixels(encoding, changed, options),
  };
  s.sendUpdate(second);
  model->applyUpdate(s, second);
  s.drain();
}

struct MatrixCase {
  int32_t encoding;
  int major;
  int minor;
  Format format;
  Delivery delivery;
  // TRLE, ZRLE, JRLE: the server's palette-edge mode (reuse before any
  // palette, indices past the palette's size and of 128 and more).
  bool paletteEdges = false;
};

void PrintTo(const MatrixCase& c, std::ostream* os) {
  *os << rfb::encodingName(c.encoding) << " in " << c.major << "." << c.minor << ", "
      << formatName(c.format) << ", " << deliveryName(c.delivery)
      << (c.paletteEdges ? ", palette edges" : "");
}

std::string caseName(const ::testing::TestParamInfo<MatrixCase>& info) {
  const MatrixCase& c = info.param;
  return std::string(rfb::encodingName(c.encoding)) + "_" + std::to_string(c.major) +
         std::to_string(c.minor) + "_" + formatName(c.format) + "_" + deliveryName(c.delivery) +
         (c.paletteEdges ? "_PaletteEdges" : "");
}

class EncodingMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(EncodingMatrixTest, FrameMatchesTheServersImage) {
  const MatrixCase& c = GetParam();
  if (!registered(c.encoding))
    GTEST_SKIP() << "no decoder for " << rfb::encodingName(c.encoding) << " in this build";

  ServerModel model;
  rfbserver::PaletteEdgeCounts edges;
  TestServer server(serverConfig(c.major, c.minor), rfbserver::Dialect4Config(),
                    [&](ServerSession4& s) {
                      sendScene(s, c.encoding, c.paletteEdges, c.delivery, &model);
                      edges = s.encoder().paletteEdgeCounts();
                    });
  EndToEndClient::Options options;
  options.pf = clientFormat(c.format);
  options.preferredEncoding = c.encoding;
  std::string result;
  int updates = 0;
  std::vector<std::string> events;
  e2e::FrameModel frame;
  {
    Loopback link(server.port());
    EndToEndClient conn(options);
    result = conn.run(link, [&] { return conn.updates == 2; });
    updates = conn.updates;
    events = conn.events;
    frame = conn.frame;
    if (c.delivery == Delivery::kPauses && c.encoding == enc::kRaw) {
      // Raw rectangles of tens of kilobytes waited between pieces: the
      // timed connection measured them, time included.
      EXPECT_GT(conn.estimator.kbitTotal(), 0);
      EXPECT_GT(conn.estimator.timeTotal(), 350000);
    }
    if (c.format == Format::kColourMap8) {
      const std::vector<rfbserver::ColourMapEntry> entries = palette();
      ASSERT_EQ(conn.colourMap.size(), 256);
      for (int i = 0; i < 256; ++i) {
        rfb::Colour colour;
        conn.colourMap.lookup(i, &colour);
        EXPECT_EQ(colour, rfb::Colour(entries[i].r >> 8, entries[i].g >> 8, entries[i].b >> 8))
            << "entry " << i;
      }
    }
  }
  server.finish();
  EXPECT_EQ(result, "");
  EXPECT_EQ(server.error(), "");
  EXPECT_EQ(updates, 2);
  if (c.format == Format::kColourMap8) {
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1], "colourMap 0 256");
  }
  EXPECT_EQ(frame.differences(model.frame), std::vector<std::string>());
  if (c.paletteEdges) {
    // The scene did take every edge.
    EXPECT_EQ(2, edges.reuseBeforePalette);
    EXPECT_GT(edges.indicesBeyondSize, 0);
    EXPECT_GT(edges.wrappedIndices, 0);
  }
}

std::vector<MatrixCase> matrix(std::vector<Format> formats, Delivery delivery) {
  std::vector<MatrixCase> cases;
  for (int32_t e : kEncodings)
    for (std::pair<int, int> v : {std::make_pair(3, 8), std::make_pair(4, 1)})
      for (Format f : formats) cases.push_back({e, v.first, v.second, f, delivery});
  return cases;
}

const std::vector<Format> kAllFormats = {Format::kColourMap8, Format::k16, Format::k32};

INSTANTIATE_TEST_SUITE_P(Whole, EncodingMatrixTest,
                         ::testing::ValuesIn(matrix(kAllFormats, Delivery::kWhole)), caseName);
INSTANTIATE_TEST_SUITE_P(Pieces, EncodingMatrixTest,
                         ::testing::ValuesIn(matrix(kAllFormats, Delivery::kPieces)), caseName);
INSTANTIATE_TEST_SUITE_P(Pauses, EncodingMatrixTest,
                         ::testing::ValuesIn(matrix({Format::k32}, Delivery::kPauses)), caseName);

std::vector<MatrixCase> paletteEdgeCases() {
  std::vector<MatrixCase> cases;
  for (int32_t e : {enc::kTRLE, enc::kZRLE, enc::kJRLE})
    for (std::pair<int, int> v : {std::make_pair(3, 8), std::make_pair(4, 1)})
      for (Format f : kAllFormats)
        for (Delivery d : {Delivery::kWhole, Delivery::kPieces})
          cases.push_back({e, v.first, v.second, f, d, true});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(PaletteEdges, EncodingMatrixTest, ::testing::ValuesIn(paletteEdgeCases()),
                         caseName);

// 12 x 10, opaque corners (so neither cursor is cropped), a transparent
// hole, half-transparent pixels and colours that need the colour map.
Image cursorImage() {
  Image image(12, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      uint32_t alpha = 255;
      if (x >= 4 && x < 7 && y >= 3 && y < 6) alpha = 0;
      if (y == 7 && x > 0 && x < 11) alpha = 100;
      image.set(x, y, rfbserver::rgb(x * 20, y * 25, 255 - x * 10, alpha));
    }
  return image;
}

// What the server saw and sent, for the checks after the run.
struct EventsRecord {
  std::vector<uint32_t> maskCursorPixels;  // wire values, row-major
  std::vector<rfbserver::ClientMessage4> extensionMessages;
  std::vector<std::string> clientExtensions;
};

class ServerMessagesTest : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ServerMessagesTest, ArriveAsHandlerCallsAndClientMessagesReachTheServer) {
  const int major = GetParam().first, minor = GetParam().second;
  const bool v4 = major >= 4;
  const Image cursor = cursorImage();
  // "Grüße" in UTF-8, and the Latin-1 bytes a 3.x server sends for it.
  const std::string utf8 =
      "Gr\xc3\xbc\xc3\x9f"
      "e";
  const std::string latin1 =
      "Gr\xfc\xdf"
      "e";
  EventsRecord record;

  TestServer server(
      serverConfig(major, minor), rfbserver::Dialect4Config(), [&](ServerSession4& s) {
        s.awaitClientMessage(rfbserver::clientmsg::kFramebufferUpdateRequest);
        s.sendColourMapEntries(10, {{0x1111, 0x2222, 0x3333}, {0xFFFF, 0, 0}, {0, 0x8080, 0xFFFF}});
        s.sendBell();
        s.sendServerCutText(v4 ? utf8 : latin1);
        s.sendUpdate({RectSpec::desktopSize(150, 90)});
        const rfbserver::PixelTranslator tr(s.clientFormat(), &s.colourMap());
        for (uint32_t p : tr.pixels(cursor, {0, 0, cursor.width(), cursor.height()}))
          record.maskCursorPixels.push_back(e2e::wireValue(tr.format(), p));
        s.sendUpdate(
            {RectSpec::cursorShape(cursor, 3, 4), RectSpec::alphaCursor(cursor, 5, 2, enc::kRaw)});
        if (v4) {
          s.sendExtensionMessage(rfbserver::ext::kDesktopName,
                                 rfbserver::Extensions::desktopName("renamed"));
          s.sendExtensionMessage(rfbserver::ext::kRelPtrCtrl, rfbserver::Extensions::relPtrCtrl(1));
          s.sendExtensionMessage(rfbserver::ext::kEncodingList,
                                 rfbserver::Extensions::encodingList({16, 21, 0, 16}));
          s.ping();
        }
        s.sendBell();
        try {
          s.drain();
        } catch (const rfbserver::ConnectionClosed&) {
        }
        record.extensionMessages = s.log4().ofType(rfbserver::msg4::kExtensionMessage);
        record.clientExtensions.assign(s.clientExtensions().begin(), s.clientExtensions().end());
      });

  rfb::EncoderConfigExtension encoderConfig;
  rfb::ServerSideScalingExtension scaling(nullptr, nullptr);
  rfb::WatchdogConfigurationExtension watchdog(nullptr, nullptr);
  EndToEndClient::Options options;
  options.pf = clientFormat(Format::kColourMap8);
  options.acceptCursorShapes = true;
  options.attachEncodingList = true;
  options.afterServerInit = [&](EndToEndClient& conn) {
    rfb::CMsgWriter* w = conn.getWriter();
    w->writeClientCutText(utf8.data(), static_cast<int>(utf8.size()));
    w->writeKeyEvent(0xFF0D, true);
    w->writePointerEvent(plat::Point(5, 7), 1, false);
    encoderConfig.writeEncoderConfig(w, 21, 1, 70);
    scaling.writeSetScaling(w, 800, 600, true);
    watchdog.writeConfigurePing(w, 5, 3);
    conn.sendLineSpeedPing();
  };

  std::vector<std::string> events;
  std::string result;
  std::set<int32_t> encodingList;
  int64_t timeTotal = 0;
  std::unique_ptr<rfb::Cursor> maskCursor, alphaCursor;
  {
    Loopback link(server.port());
    EndToEndClient conn(options);
    for (rfb::Extension* e :
         std::initializer_list<rfb::Extension*>{&encoderConfig, &scaling, &watchdog})
      conn.getExtensionMgr().addExtension(e);
    int bells = 0;
    result = conn.run(link, [&] {
      bells = 0;
      for (const std::string& e : conn.events) bells += e == "bell";
      return bells == 2;
    });
    events = conn.events;
    encodingList = conn.getEncodingListExtension()->getEncodings();
    timeTotal = conn.estimator.timeTotal();

    // The colour map as sent (16-bit values rounded to 8 bits).
    rfb::Colour c;
    conn.colourMap.lookup(10, &c);
    EXPECT_EQ(c, rfb::Colour(0x11, 0x22, 0x33));
    conn.colourMap.lookup(11, &c);
    EXPECT_EQ(c, rfb::Colour(0xFF, 0, 0));
    conn.colourMap.lookup(12, &c);
    EXPECT_EQ(c, rfb::Colour(0, 0x80, 0xFF));
    EXPECT_EQ(conn.cp.fbWidth, 150);
    EXPECT_EQ(conn.cp.fbHeight, 90);

    maskCursor = std::move(conn.maskCursor);
    alphaCursor = std::move(conn.alphaCursor);
  }
  server.finish();
  EXPECT_EQ(result, "");
  EXPECT_EQ(server.error(), "");

  // The mask cursor: visible where alpha is at least 128, pixels as the
  // server translated them.
  ASSERT_NE(maskCursor, nullptr);
  auto* mask = static_cast<rfb::CursorWithMask*>(maskCursor.get());
  ASSERT_EQ(mask->getRect(), plat::Rect(-3, -4, 9, 6));
  int stride = 0;
  const uint8_t* pixels = mask->image().getPixelsR(mask->getRect(), &stride);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool visible = rfbserver::alphaOf(cursor.at(x, y)) >= 128;
      EXPECT_EQ(mask->isVisible(x - 3, y - 4), visible) << x << "," << y;
      if (visible) {
        EXPECT_EQ(pixels[y * stride + x], record.maskCursorPixels[y * 12 + x]) << x << "," << y;
      }
    }
  // The alpha cursor: premultiplied red, green, blue, alpha bytes.
  ASSERT_NE(alphaCursor, nullptr);
  auto* alpha = static_cast<rfb::CursorWithAlpha*>(alphaCursor.get());
  ASSERT_EQ(alpha->getRect(), plat::Rect(-5, -2, 7, 8));
  const Image premultiplied = cursor.premultiplied();
  pixels = alpha->image().getPixelsR(alpha->getRect(), &stride);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      const uint32_t c2 = premultiplied.at(x, y);
      const uint8_t* p = pixels + (static_cast<size_t>(y) * stride + x) * 4;
      EXPECT_EQ(
          std::vector<int>(p, p + 4),
          (std::vector<int>{
              static_cast<int>(rfbserver::redOf(c2)), static_cast<int>(rfbserver::greenOf(c2)),
              static_cast<int>(rfbserver::blueOf(c2)), static_cast<int>(rfbserver::alphaOf(c2))}))
          << x << "," << y;
    }

  std::vector<std::string> expected = {
      "serverInit " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " end to end",
      "colourMap 10 3",
      "bell",
      "cutText " + utf8,
      "desktopSize 150x90",
      "setCursor mask 12x10 hotspot 3,4",
      "setCursor alpha 12x10 hotspot 5,2",
  };
  if (v4) {
    expected.push_back("name renamed");
    expected.push_back("relativePointer on");
    EXPECT_EQ(encodingList, (std::set<int32_t>{0, 16, 21}));
    // The client's own ping was answered: the round trip (well under 35
    // ms on loopback) replaced the initial time base.
    EXPECT_GE(timeTotal, 10000);
    EXPECT_LE(timeTotal, 500000);
    EXPECT_NE(timeTotal, 350000);
  }
  expected.push_back("bell");
  EXPECT_EQ(events, expected);

  // What the client sent, as the server read it.
  const std::vector<rfbserver::ClientMessage> cut =
      server.log().ofType(rfbserver::clientmsg::kClientCutText);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].text, v4 ? utf8 : latin1);
  const std::vector<rfbserver::ClientMessage> keys =
      server.log().ofType(rfbserver::clientmsg::kKeyEvent);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, 0xFF0Du);
  EXPECT_TRUE(keys[0].down);
  const std::vector<rfbserver::ClientMessage> pointer =
      server.log().ofType(rfbserver::clientmsg::kPointerEvent);
  ASSERT_EQ(pointer.size(), 1u);
  EXPECT_EQ(pointer[0].x, 5);
  EXPECT_EQ(pointer[0].y, 7);
  EXPECT_EQ(pointer[0].buttonMask, 1);
  if (v4) {
    std::vector<std::string> names;
    for (const rfbserver::ClientMessage4& m : record.extensionMessages) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"EncoderConfig", "ServerSideScaling",
                                               "WatchdogConfiguration"}));
    ASSERT_EQ(record.extensionMessages.size(), 3u);
    ASSERT_TRUE(record.extensionMessages[0].encoderConfig.has_value());
    EXPECT_EQ(record.extensionMessages[0].encoderConfig->encoding, 21);
    EXPECT_EQ(record.extensionMessages[0].encoderConfig->parameter, 1);
    EXPECT_EQ(record.extensionMessages[0].encoderConfig->value, 70u);
    ASSERT_TRUE(record.extensionMessages[1].scaling.has_value());
    EXPECT_EQ(record.extensionMessages[1].scaling->first, 800u);
    EXPECT_EQ(record.extensionMessages[1].scaling->second, 600u);
    EXPECT_EQ(record.extensionMessages[1].scaling->flag, 1u);
    ASSERT_TRUE(record.extensionMessages[2].configurePing.has_value());
    EXPECT_EQ(record.extensionMessages[2].configurePing->interval, 5u);
    EXPECT_EQ(record.extensionMessages[2].configurePing->count, 3u);
    // Every attached extension was announced before ClientInit.
    EXPECT_EQ(
        record.clientExtensions,
        (std::vector<std::string>{"DesktopName", "EncoderConfig", "EncodingList", "RelPtrCtrl",
                                  "ServerSideScaling", "WatchdogConfiguration"}));
  } else {
    EXPECT_TRUE(record.extensionMessages.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ServerMessagesTest,
                         ::testing::Values(std::make_pair(3, 8), std::make_pair(4, 1)),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                           return "V" + std::to_string(info.param.first) +
                                  std::to_string(info.param.second);
                         });

// Where the byte counts of an uncut run stand: after the handshake and
// after each update.
struct Landmarks {
  uint64_t handshake = 0;
  uint64_t total = 0;
};

// The scene of the matrix, with the output cut after `cut` bytes (none
// when 0); returns what ended the client.
std::string cutRun(int major, int minor, int32_t encoding, uint64_t cut, Landmarks* landmarks) {
  ServerModel model;
  TestServer server(
      serverConfig(major, minor), rfbserver::Dialect4Config(),
      [&](ServerSession4& s) {
        if (landmarks) landmarks->handshake = s.output().bytesSent();
        if (landmarks) {
          // The total is known only once both updates are out, before the
          // server waits for the client to go.
          s.awaitClientMessage(rfbserver::clientmsg::kFramebufferUpdateRequest);
          Image& fb = s.framebuffer();
          e2e::drawDesktop(fb, 1);
          s.sendUpdate({RectSpec::pixels(encoding, {0, 0, kWidth, kHeight}, optionsFor(encoding))});
          landmarks->total = s.output().bytesSent();
          s.drain();
          return;
        }
        s.awaitClientMessage(rfbserver::clientmsg::kFramebufferUpdateRequest);
        e2e::drawDesktop(s.framebuffer(), 1);
        s.sendUpdate({RectSpec::pixels(encoding, {0, 0, kWidth, kHeight}, optionsFor(encoding))});
        s.drain();
      },
      [&](ServerSession4& s) {
        if (cut) s.output().closeAfter(cut);
      });
  EndToEndClient::Options options;
  options.pf = clientFormat(Format::k32);
  options.preferredEncoding = encoding;
  std::string result;
  {
    Loopback link(server.port());
    EndToEndClient conn(options);
    result = conn.run(
        link, [&] { return conn.updates == 1; }, 10000);
  }
  server.finish();
  EXPECT_EQ(server.error(), "");
  return result;
}

// The server closing the connection after any number of bytes, in the
// handshake or inside a rectangle, ends the client with a clear error:
// the end of the stream, or the reset the socket reports when the server
// went with client bytes unread. Never a time-out, a crash or a leak.
TEST(ServerClosesTest, ClientEndsWithAClearError) {
  int32_t registeredEncoding = -1;
  for (int32_t e : kEncodings)
    if (registered(e)) registeredEncoding = e;
  for (std::pair<int, int> v : {std::make_pair(3, 8), std::make_pair(4, 1)}) {
    SCOPED_TRACE("version " + std::to_string(v.first) + "." + std::to_string(v.second));
    std::vector<uint64_t> cuts;
    int32_t encoding = registeredEncoding;
    if (encoding >= 0) {
      Landmarks landmarks;
      ASSERT_EQ(cutRun(v.first, v.second, encoding, 0, &landmarks), "");
      for (uint64_t n = 1; n < landmarks.handshake; n += 3) cuts.push_back(n);
      for (int i = 0; i < 8; ++i)
        cuts.push_back(landmarks.handshake + (landmarks.total - landmarks.handshake) * i / 8);
      cuts.push_back(landmarks.total - 1);
    } else {
      // No decoder in this build: cut the handshake only.
      for (uint64_t n = 1; n < 40; n += 3) cuts.push_back(n);
      encoding = enc::kRaw;
    }
    for (uint64_t cut : cuts) {
      SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
      const std::string result = cutRun(v.first, v.second, encoding, cut, nullptr);
      const bool clear = result == "EndOfStream: End of stream" ||
                         result.rfind("plat::Exception: recv", 0) == 0 ||
                         result.rfind("plat::Exception: send", 0) == 0;
      EXPECT_TRUE(clear) << result;
    }
  }
}

}  // namespace
