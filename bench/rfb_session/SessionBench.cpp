// A whole session over loopback: the timed connection receives 300
// full-frame 1920x1080 ZRLE updates of changing desktop-like content from
// the RFB test server (encoded beforehand, so the server only frames and
// sends them), and
// asks for the next one at the end of each, as a viewer does. It draws
// into a frame buffer through the engine's drawing operations.
//
// Beside it, in the same run, the same frames measured alone: the ZRLE
// decoder over the same rectangle data in memory, drawing into the same
// kind of frame buffer, and zlib's inflate alone over the same compressed
// bytes. Counters per frame: frames per second of the session, the
// client's CPU time (its thread's, system time included), the decode
// alone, and the client's overhead over the decode alone in percent.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "rdr/MemInStream.h"
#include "rfb/EncodingNames.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/pixels/Drawing.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/protocol/CConnWithTiming.h"
#include "rfb/protocol/CMsgHandler.h"
#include "rfb/protocol/CMsgReader.h"
#include "rfb/protocol/CMsgWriter.h"
#include "rfb/protocol/CSecurity.h"
#include "rfbserver/Extensions.h"
#include "rfbserver/Framing.h"
#include "rfbserver/Image.h"
#include "rfbserver/Listener.h"
#include "rfbserver/RectEncoder.h"
#include "rfbserver/ServerSession4.h"
#include "support/net/SocketStreams.h"
#include "support/util/Mix32.h"

namespace {

using support::mix32;

namespace srv = rfbserver;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 300;


// Frame `n` of the desktop: wallpaper, windows with gradient title bars, a
// page of text that scrolls two rows a frame, a moving picture, a dialog
// that wanders, a task bar with a changing clock.
class Desktop {
 public:
  Desktop() : image(kWidth, kHeight, srv::rgb(0x2E, 0x5E, 0x8A)) {
    window(60, 50, 1000, 760);
    window(1000, 300, 860, 620);
    image.fill({0, 1040, kWidth, 40}, srv::rgb(0x30, 0x30, 0x30));
    for (int i = 0; i < 12; ++i)
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
          image.set(8 + i * 44 + x, 1044 + y,
                    srv::rgb(mix32(i * 31 + x / 4) % 256, mix32(i * 17 + y / 4) % 256, 200));
    wallpaper_ = image;
  }

  void render(int n) {
    text(70, 110, 980, 690, n * 2);
    photo(1010, 360, 640, 480, n);
    text(1660, 360, 190, 550, n);
    // The dialog leaves wallpaper behind where it was.
    const srv::Rect old = dialog_;
    for (int y = old.y; y < old.y + old.h; ++y)
      for (int x = old.x; x < old.x + old.w; ++x) image.set(x, y, wallpaper_.at(x, y));
    dialog_ = {300 + (n * 7) % 600, 700 - (n * 3) % 200, 420, 200};
    window(dialog_.x, dialog_.y, dialog_.w, dialog_.h);
    text(dialog_.x + 10, dialog_.y + 40, dialog_.w - 20, 140, 0);
    clock(n);
  }

  srv::Image image;

 private:
  void window(int x0, int y0, int w, int h) {
    image.fill({x0 - 1, y0 - 1, w + 2, h + 2}, srv::rgb(0x40, 0x40, 0x40));
    for (int y = 0; y < 28; ++y)
      for (int x = 0; x < w; ++x)
        image.set(x0 + x, y0 + y, srv::rgb(60 + x * 60 / w, 90 + y, 160 + x * 40 / w));
    image.fill({x0, y0 + 28, w, h - 28}, srv::rgb(0xF0, 0xF0, 0xF0));
  }

  // Anti-aliased glyph rows; `scroll` moves the page up by that many rows.
  void text(int x0, int y0, int w, int h, int scroll) {
    static const uint32_t ink[4] = {srv::rgb(255, 255, 255), srv::rgb(0xC8, 0xC8, 0xC8),
                                    srv::rgb(0x80, 0x80, 0x80), srv::rgb(0x20, 0x20, 0x20)};
    for (int y = 0; y < h; ++y) {
      const int page = y + scroll;
      const int line = page / 18, row = page % 18;
      const int length = static_cast<int>(mix32(static_cast<uint32_t>(line)) % (w / 8));
      for (int x = 0; x < w; ++x) {
        const int c = x / 8;
        uint32_t colour = ink[0];
        const uint32_t glyph = mix32(static_cast<uint32_t>(line * 977 + c));
        if (c < length && glyph % 7 != 0 && row >= 2 && row < 14 && x % 8 < 7) {
          const uint32_t bits = mix32(glyph + static_cast<uint32_t>(row * 8 + x % 8)) % 9;
          colour = ink[bits < 5 ? 0 : bits - 5 > 3 ? 3 : bits - 5];
        }
        image.set(x0 + x, y0 + y, colour);
      }
    }
  }

  void photo(int x0, int y0, int w, int h, int n) {
    const double t = n * 0.05;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t noise = mix32(static_cast<uint32_t>(y * w + x + n)) % 12;
        const double u = x * 0.021 + t, v = y * 0.017;
        image.set(x0 + x, y0 + y,
                  srv::rgb(static_cast<uint32_t>(120 + 90 * std::sin(u + v) + noise),
                           static_cast<uint32_t>(110 + 80 * std::cos(u * 1.3) + noise),
                           static_cast<uint32_t>(100 + 70 * std::sin(v * 1.7 + t) + noise)));
      }
  }

  void clock(int n) {
    image.fill({1800, 1046, 110, 28}, srv::rgb(0x30, 0x30, 0x30));
    for (int d = 0; d < 4; ++d) {
      const int digit = (n / (d == 0 ? 1 : d == 1 ? 10 : d == 2 ? 100 : 1000)) % 10;
      image.fill({1890 - d * 22, 1050 + digit, 14, 20 - digit}, srv::rgb(230, 230, 230));
    }
  }

  srv::Image wallpaper_;
  srv::Rect dialog_{0, 0, 0, 0};
};

// The client's pixel format, and the server's: 32-bit true colour.
srv::PixelFormat serverFormat() {
  return srv::PixelFormat::rgb888();
}
rfb::PixelFormat clientFormat() {
  return rfb::PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0);
}

// The frames' ZRLE rectangle data as the 3.x dialect carries it (U32
// length, then the zlib bytes of one continuing stream), made once.
struct Recording {
  std::vector<std::vector<uint8_t>> rectData;
  size_t compressedBytes = 0;
};

const Recording& recording() {
  static const Recording* const rec = [] {
    Recording* r = new Recording;
    Desktop desktop;
    srv::RectEncoder encoder;
    srv::ColourMap map;
    const srv::PixelTranslator tr(serverFormat(), &map);
    const srv::Rect all{0, 0, kWidth, kHeight};
    for (int n = 0; n < kFrames; ++n) {
      desktop.render(n);
      srv::WireBuffer data;
      encoder.encode(srv::encoding::kZRLE, desktop.image, all, tr, {}, data);
      r->compressedBytes += data.size() - 4;
      r->rectData.push_back(std::move(data.bytes()));
    }
    return r;
  }();
  return *rec;
}

// Sends frame n as a whole update: in 3.x the header and the data as
// recorded; in 4.x Start, the rectangle message (the same zlib bytes
// without the length) and End, framed.
void sendFrame(srv::ServerSession4& session, bool v4, const std::vector<uint8_t>& data) {
  srv::WireBuffer header;
  if (!v4) {
    header.u8(0);
    header.u8(0);
    header.u16(1);
    for (int v : {0, 0, kWidth, kHeight}) header.u16(static_cast<uint32_t>(v));
    header.s32(srv::encoding::kZRLE);
    session.sendBytes(header.bytes());
    session.sendBytes(data);
    return;
  }
  srv::WireBuffer wire, start, rect, end;
  start.u16(srv::msg4::kFramebufferUpdateStart);
  rect.u16(srv::msg4::kRectangleFlag | srv::encoding::kZRLE);
  for (int v : {0, 0, kWidth, kHeight}) rect.u16(static_cast<uint32_t>(v));
  rect.append(data.data() + 4, data.size() - 4);
  end.u16(srv::msg4::kFramebufferUpdateEnd);
  for (const srv::WireBuffer* m : {&start, &rect, &end})
    srv::Framing::append(wire, m->bytes().data(), m->size());
  session.sendBytes(wire.bytes());
}

int64_t threadCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Draws into a frame buffer through the engine's drawing operations.
class FrameSink : public rfb::RenderingHandler {
 public:
  FrameSink() : pb(clientFormat(), kWidth, kHeight) {}
  void fillRect(const plat::Rect& r, uint32_t pixel) override { rfb::fillRect(pb, r, pixel); }
  void imageRect(const plat::Rect& r, const void* pixels) override {
    rfb::imageRect(pb, r, pixels);
  }
  rfb::ManagedPixelBuffer pb;
};

class NoSecurity : public rfb::CSecurity {
 public:
  NoSecurity() : rfb::CSecurity(1) {}
  bool processMsg(rfb::CConnection*) override { return true; }
};

// A viewer's connection: asks for ZRLE and the whole frame, then for the
// next update at the end of each.
class BenchConnection : public rfb::CConnWithTiming {
 public:
  rfb::CSecurity* createSecurity(int) override { return new NoSecurity; }
  void serverInit() override {
    rfb::CConnWithTiming::serverInit();
    setPixelFormat(clientFormat());
    rfb::CMsgWriter* writer = getWriter();
    writer->writeSetPixelFormat(clientFormat());
    writer->writeSetEncodings(rfb::encodingZRLE);
    writer->writeFramebufferUpdateRequest(plat::Rect(0, 0, kWidth, kHeight), false, false);
    startCpu = threadCpuNs();
    start = std::chrono::steady_clock::now();
  }
  void framebufferUpdateEnd() override {
    if (++frames < kFrames)
      getWriter()->writeFramebufferUpdateRequest(plat::Rect(0, 0, kWidth, kHeight), true, false);
  }
  void fillRect(const plat::Rect& r, uint32_t pixel) override { sink.fillRect(r, pixel); }
  void imageRect(const plat::Rect& r, const void* pixels) override { sink.imageRect(r, pixels); }
  void copyRect(const plat::Rect& r, int srcX, int srcY) override {
    rfb::copyRect(sink.pb, r, plat::Point(srcX - r.tl.x, srcY - r.tl.y));
  }

  FrameSink sink;
  int frames = 0;
  int64_t startCpu = 0;
  std::chrono::steady_clock::time_point start;
};

// CPU time per frame of the ZRLE decoder alone over the recorded frames.
class Reader : public rfb::CMsgReader {
 public:
  Reader(rfb::CMsgHandler* handler, rdr::InStream* is) : rfb::CMsgReader(handler, is) {}
  bool readServerInit() override { return false; }
  bool readMsg() override { return false; }
};

class NullHandler : public rfb::CMsgHandler {
 public:
  rfb::MsgWriter* getWriter() override { return nullptr; }
};

double decodeAloneNsPerFrame() {
  const Recording& rec = recording();
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& d : rec.rectData) all.insert(all.end(), d.begin(), d.end());
  rdr::MemInStream in(all.data(), all.size());
  NullHandler handler;
  Reader reader(&handler, &in);
  rfb::Decoder* decoder = reader.getDecoder(rfb::encodingZRLE);
  if (!decoder) throw std::runtime_error("no ZRLE decoder registered");
  FrameSink sink;
  const plat::Rect frame(0, 0, kWidth, kHeight);
  const int64_t cpu = threadCpuNs();
  for (int n = 0; n < kFrames; ++n) {
    while (!decoder->readRect(frame, &in, &sink, clientFormat())) {
    }
    in.setCheckpoint();
  }
  return static_cast<double>(threadCpuNs() - cpu) / kFrames;
}

double inflateAloneNsPerFrame() {
  const Recording& rec = recording();
  std::vector<uint8_t> window(32768);
  z_stream zs = {};
  inflateInit(&zs);
  uint8_t sum = 0;
  const int64_t cpu = threadCpuNs();
  for (const std::vector<uint8_t>& d : rec.rectData) {
    zs.next_in = const_cast<uint8_t*>(d.data() + 4);
    zs.avail_in = static_cast<uInt>(d.size() - 4);
    while (zs.avail_in > 0) {
      zs.next_out = window.data();
      zs.avail_out = static_cast<uInt>(window.size());
      if (inflate(&zs, Z_SYNC_FLUSH) != Z_OK) throw std::runtime_error("inflate failed");
      sum = static_cast<uint8_t>(sum + window[0]);
    }
  }
  const int64_t used = threadCpuNs() - cpu;
  inflateEnd(&zs);
  benchmark::DoNotOptimize(sum);
  return static_cast<double>(used) / kFrames;
}

void BM_DecodeAlone(benchmark::State& state) {
  recording();
  double ns = 0;
  for (auto _ : state) ns = decodeAloneNsPerFrame();
  state.counters["cpu_ms_per_frame"] = ns / 1e6;
}
BENCHMARK(BM_DecodeAlone)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_InflateAlone(benchmark::State& state) {
  recording();
  double ns = 0;
  for (auto _ : state) ns = inflateAloneNsPerFrame();
  state.counters["cpu_ms_per_frame"] = ns / 1e6;
}
BENCHMARK(BM_InflateAlone)->Iterations(3)->Unit(benchmark::kMillisecond);

// range(0): the dialect's major version (3: 3.8, 4: 4.1).
void BM_Session(benchmark::State& state) {
  const bool v4 = state.range(0) == 4;
  const Recording& rec = recording();
  const double alone = decodeAloneNsPerFrame();
  double fps = 0, cpuNs = 0;
  for (auto _ : state) {
    srv::ServerConfig config;
    config.versionMajor = v4 ? 4 : 3;
    config.versionMinor = v4 ? 1 : 8;
    config.width = kWidth;
    config.height = kHeight;
    srv::Listener listener(0);
    std::thread server([&] {
      listener.serve([&](int fd) {
        srv::FdTransport transport(fd, false);
        srv::ServerSession4 session(config, srv::Dialect4Config(), &transport, &transport);
        try {
          if (session.handshake() != srv::HandshakeOutcome::Ready) return;
          int sent = 0;
          srv::ClientMessage m;
          while (sent < kFrames && session.readClientMessage(&m))
            if (m.type == srv::clientmsg::kFramebufferUpdateRequest)
              sendFrame(session, v4, rec.rectData[sent++]);
          session.drain();
        } catch (const std::exception&) {
        }
      });
    });
    {
      const int fd = support::connectLoopback(listener.port());
      support::SocketInStream in(fd);
      support::SocketOutStream out(fd);
      BenchConnection conn;
      conn.setStreams(&in, &out);
      conn.addSecurityType(1);
      conn.initialiseProtocol();
      try {
        while (conn.frames < kFrames) {
          support::waitReadable(fd, 1000);
          conn.processMessages();
        }
      } catch (const std::exception& e) {
        state.SkipWithError(e.what());
      }
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - conn.start).count();
      cpuNs = static_cast<double>(threadCpuNs() - conn.startCpu) / kFrames;
      fps = kFrames / wall;
      conn.close("done");
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
    listener.stop();
    server.join();
  }
  state.counters["fps"] = fps;
  state.counters["client_cpu_ms_per_frame"] = cpuNs / 1e6;
  state.counters["decode_alone_ms_per_frame"] = alone / 1e6;
  state.counters["overhead_pct"] = (cpuNs / alone - 1) * 100;
  state.counters["wire_kB_per_frame"] = static_cast<double>(rec.compressedBytes) / kFrames / 1000;
}
BENCHMARK(BM_Session)->Arg(3)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
