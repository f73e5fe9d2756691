/*
 * Builds the server's bytes for the 3.8 and the framed 4.x dialects and turns the client's output
 * back into one text line per message. The constructor sets up the viewer, its parameters and an
 * optional server-init action, creates the SDKConnection on the scripted input and memory output,
 * and feeds the handshake unless told not to. feed() pushes bytes into `in` and runs the reader,
 * keeping any plat::Exception text in `failure`. client() keeps its position in `taken_` and
 * `pastHandshake_`, so each call returns only messages completed since the last one. In 4.x each
 * message starts with a 16-bit type and is split into frames; in 3.x the type is one byte and
 * nothing is framed.
 */
#include "ConnectionRig.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "plat/Exception.h"
#include "rfb/pixels/PixelFormat.h"
#include "viewersdk/params/ViewerParameters.h"

namespace rig {

namespace {

// Keeps only the low byte of v; u16 and u32 build on it big-endian, so u32(b, 0x01020304) appends
// 01 02 03 04.
void u8(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
}
void u16(Bytes& b, uint32_t v) {
  u8(b, v >> 8);
  u8(b, v);
}
void u32(Bytes& b, uint32_t v) {
  u16(b, v >> 16);
  u16(b, v);
}
void append(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
}
void appendText(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
}

// A 4.x message in frames of at most 32766 bytes, the last with the end bit.
Bytes frames(const Bytes& body) {
  Bytes b;
  size_t at = 0;
  do {
    // Each frame carries at most 32766 body bytes: a 40000-byte body becomes a frame with header
    // 0x7FFE and no end bit, then one with header 0x9C42 (end bit plus 7234).
    const size_t n = std::min<size_t>(body.size() - at, 32766);
    const bool last = at + n == body.size();
    u16(b, (last ? 0x8000u : 0u) | static_cast<uint32_t>(n));
    b.insert(b.end(), body.begin() + at, body.begin() + at + n);
    at += n;
  } while (at < body.size());
  return b;
}

// Serialises the format through its own write() into a memory stream and copies the bytes out.
Bytes pfWire(const rfb::PixelFormat& pf) {
  rdr::MemOutStream out;
  pf.write(out);
  return Bytes(out.data(), out.data() + out.length());
}

uint32_t be16(const uint8_t* p) {
  return (uint32_t(p[0]) << 8) | p[1];
}
uint32_t be32(const uint8_t* p) {
  return (be16(p) << 16) | be16(p + 2);
}

std::string hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "%x", v);
  return text;
}

// One client message body (type first, as the dialect writes it) as a line.
std::string describe(int type, const uint8_t* p, size_t n, bool v4) {
  switch (type) {
    case 0: {
      // p points just past the type; the pixel format follows three bytes on, so at most 16 bytes
      // are taken, with bpp at 0, depth at 1 and the red, green and blue shifts at 10 to 12.
      const Bytes wire(p + 3, p + std::min<size_t>(n, 19));
      return "SetPixelFormat bpp " + std::to_string(wire[0]) + " depth " + std::to_string(wire[1]) +
             " shifts " + std::to_string(wire[10]) + "," + std::to_string(wire[11]) + "," +
             std::to_string(wire[12]);
    }
    case 2: {
      const uint32_t count = be16(p + 1);
      std::string line = "SetEncodings ";
      // Stops at the announced count or at the first encoding that would run past n, so a short
      // body lists only the encodings it holds.
      for (uint32_t i = 0; i < count && 3 + 4 * i + 4 <= n; i++)
        line += (i ? "," : "") + std::to_string(int32_t(be32(p + 3 + 4 * i)));
      return line;
    }
    case 3: {
      // The 4.x request puts the rectangle first, with incremental at byte 8 and forced at byte 9;
      // the 3.x one puts incremental first and the rectangle after it, and has no forced flag.
      const uint8_t* r = v4 ? p : p + 1;
      const bool incremental = v4 ? p[8] != 0 : p[0] != 0;
      const bool forced = v4 && p[9] != 0;
      return std::string("Request ") + (incremental ? "incremental " : "full ") +
             std::to_string(be16(r)) + "," + std::to_string(be16(r + 2)) + " " +
             std::to_string(be16(r + 4)) + "x" + std::to_string(be16(r + 6)) +
             (forced ? " forced" : "");
    }
    case 4:
      // Byte 0 is the down flag; the key value sits after two more bytes.
      return "Key 0x" + hex(be32(p + 3)) + (p[0] ? " down" : " up");
    case 5:
      return "Pointer " + std::to_string(be16(p + 1)) + "," + std::to_string(be16(p + 3)) +
             " mask " + std::to_string(p[0]);
    case 6: {
      const uint32_t length = be32(p + 3);
      return "CutText " +
             std::string(reinterpret_cast<const char*>(p + 7), std::min<size_t>(length, n - 7));
    }
    case 18: {
      const size_t len = p[0];
      // The trailing number is the payload size: what follows the one-byte name length and the
      // name.
      return "Ext " + std::string(reinterpret_cast<const char*>(p + 1), len) + " " +
             std::to_string(n - 1 - len);
    }
    case 19: {
      const size_t len = p[0];
      return "ConnClose " + std::string(reinterpret_cast<const char*>(p + 1), len);
    }
    case 20:
      // The id is shown in hex, then the flag byte as a number.
      return "Sync " + hex(be32(p)) + " " + std::to_string(p[4]);
    default:
      return "Type " + std::to_string(type) + " " + std::to_string(n);
  }
}

// Length of the 3.x client message starting at p (type first), or 0 when
// it is not complete.
size_t length3(const uint8_t* p, size_t n) {
  // The returned length includes the type byte; for example SetEncodings with a count of 3 needs 4
  // + 4 * 3 = 16 bytes.
  if (n < 1) return 0;
  size_t need = 0;
  switch (p[0]) {
    case 0:
      need = 20;
      break;
    case 2:
      // Until the 4-byte header is present the count is unknown, so 4 is asked for, which reports
      // the message as incomplete.
      need = n >= 4 ? 4 + 4 * be16(p + 2) : 4;
      break;
    case 3:
      need = 10;
      break;
    case 4:
      need = 8;
      break;
    case 5:
      need = 6;
      break;
    case 6:
      // Same idea: the text length is read only once the 8-byte header has arrived.
      need = n >= 8 ? 8 + be32(p + 4) : 8;
      break;
    default:
      ADD_FAILURE() << "unknown 3.x client message " << int(p[0]);
      // Returning n consumes every remaining byte, so the caller's loop ends instead of stalling
      // on an unknown type.
      return n;
  }
  return need <= n ? need : 0;
}

}  // namespace

ConnectionRig::ConnectionRig(const Options& options)
    : frameBuffer(options.width, options.height, options.appFormat), options_(options) {
  // The record is passed with its size, and only the slots named in the options are filled.
  callbacks_ = app.callbacks(options.slots);
  viewer.reset(new IdleViewer(&callbacks_, sizeof callbacks_, options.appFormat));
  viewer->setContext(app.context());
  viewer->parsedCommandString().parse("qovcmd:v=1;t=RIG");
  // A nonzero result fails the test and names the parameter.
  for (const auto& p : options.parameters)
    EXPECT_EQ(0, viewer->setParameterText(p.first.c_str(), p.second.c_str())) << p.first;
  if (options.onServerInit) {
    // The action gets the IdleViewer itself; the QovViewer handle the callback receives is
    // ignored.
    IdleViewer* v = viewer.get();
    std::function<void(QovViewerImplBase*)> action = options.onServerInit;
    app.setAction(support::TestApplication::kServerInit, [v, action](QovViewer) { action(v); });
  }
  viewer->setSecurityTypes(nullptr, 0);
  connection.reset(new qovviewersdk::SDKConnection(viewer.get(), nullptr, &clock));
  // The streams must be swapped in before the handshake is fed, since feed() writes into `in` and
  // the reader replies through `out`.
  connection->setStreams(&in, &out);
  if (options.handshake) feed(handshake());
}

ConnectionRig::~ConnectionRig() {
  // The connection was given pointers to `in` and `out`, which are declared after it and would
  // otherwise be destroyed before it; resetting it here ends it while they still exist.
  connection.reset();
}

Bytes ConnectionRig::handshake() const {
  Bytes b;
  char version[13];
  // "RFB 003.008\n" is 12 characters, so 13 bytes hold it with its terminator.
  snprintf(version, sizeof version, "RFB %03d.%03d\n", options_.major, options_.minor);
  appendText(b, version);
  u8(b, 1);  // one security type: None
  u8(b, 1);
  u32(b, 0);  // security result
  if (v4()) {
    // Announcements must precede ServerInit so the extensions are enabled when the client reads
    // it.
    for (const std::string& name : options_.announce) append(b, extensionState(name, true));
    Bytes init;
    // The 4.x ServerInit carries its own type, 16, then width, height, pixel format and a
    // three-byte name, all framed.
    u16(init, 16);
    u16(init, options_.width);
    u16(init, options_.height);
    append(init, pfWire(options_.serverFormat));
    u8(init, 3);
    appendText(init, "rig");
    append(b, frames(init));
  } else {
    u16(b, options_.width);
    u16(b, options_.height);
    append(b, pfWire(options_.serverFormat));
    u32(b, 3);
    appendText(b, "rig");
  }
  return b;
}

void ConnectionRig::feed(const Bytes& server) {
  in.arrive(server);
  try {
    // Only plat::Exception is caught; other exceptions reach the test.
    connection->processMessages();
  } catch (const plat::Exception& e) {
    failure = e.what();
  }
}

void ConnectionRig::advanceMs(int64_t ms) {
  clock.advanceMs(ms);
  while (timers.processTimers() == 0) {
  }
}

Lines ConnectionRig::client() {
  Lines lines;
  const uint8_t* data = out.data();
  const size_t total = static_cast<size_t>(out.length());
  size_t at = taken_;
  if (!pastHandshake_) {
    if (total < 13) return lines;
    // The first 13 client bytes are the 12-byte version and the one-byte security choice; in 3.x
    // the one-byte ClientInit follows and is skipped too.
    at = 13;             // version string and security type
    if (!v4()) at += 1;  // ClientInit
    pastHandshake_ = true;
  }
  while (at < total) {
    if (v4()) {
      // Whole messages only.
      Bytes body;
      size_t scan = at;
      bool complete = false;
      // Joins the frames of one message; a frame whose body has not all arrived stops the scan.
      while (scan + 2 <= total) {
        const uint32_t header = be16(data + scan);
        const size_t len = header & 0x7FFF;
        if (scan + 2 + len > total) break;
        body.insert(body.end(), data + scan + 2, data + scan + 2 + len);
        scan += 2 + len;
        if (header & 0x8000) {
          complete = true;
          break;
        }
      }
      // Without an end bit, `at` stays at the message start, so the next call reads the whole
      // message again.
      if (!complete) break;
      at = scan;
      const int type = static_cast<int>(be16(body.data()));
      // Type 16 is ClientInit and 17 an extension announcement; neither becomes a line.
      if (type == 16 || type == 17) continue;  // ClientInit and announcements
      lines.push_back(describe(type, body.data() + 2, body.size() - 2, true));
    } else {
      const size_t n = length3(data + at, total - at);
      // Zero means the message is not yet complete, so reading waits for more bytes.
      if (!n) break;
      lines.push_back(describe(data[at], data + at + 1, n - 1, false));
      at += n;
    }
  }
  // The next call starts after the last whole message turned into a line.
  taken_ = at;
  return lines;
}

Bytes ConnectionRig::update(const std::vector<Bytes>& rects) const {
  Bytes b;
  if (v4()) {
    Bytes start;
    // In 4.x an update is a framed start message of type 4, the already framed rectangles, then a
    // framed end message of type 5; in 3.x it is type 0, a padding byte and a 16-bit count before
    // the rectangles.
    u16(start, 4);
    append(b, frames(start));
    for (const Bytes& r : rects) append(b, r);
    Bytes end;
    u16(end, 5);
    append(b, frames(end));
  } else {
    u8(b, 0);
    u8(b, 0);
    u16(b, static_cast<uint32_t>(rects.size()));
    for (const Bytes& r : rects) append(b, r);
  }
  return b;
}

Bytes ConnectionRig::rect(int x, int y, int w, int h, int32_t encoding, const Bytes& data) const {
  Bytes b;
  if (v4()) {
    // The encoding keeps its low 15 bits under the top bit: -223 becomes 0xFF21, whereas 3.x
    // writes all 32 bits, 0xFFFFFF21.
    u16(b, 0x8000u | (static_cast<uint32_t>(encoding) & 0x7FFF));
    u16(b, x);
    u16(b, y);
    u16(b, w);
    u16(b, h);
    append(b, data);
    return frames(b);
  }
  u16(b, x);
  u16(b, y);
  u16(b, w);
  u16(b, h);
  u32(b, static_cast<uint32_t>(encoding));
  append(b, data);
  return b;
}

Bytes ConnectionRig::copy(int x, int y, int w, int h, int srcX, int srcY) const {
  Bytes data;
  u16(data, srcX);
  u16(data, srcY);
  // Encoding 1 with a 4-byte source point as its data.
  return rect(x, y, w, h, 1, data);
}

Bytes ConnectionRig::sync(uint32_t id, bool ack) const {
  Bytes b;
  u16(b, 20);
  u32(b, id);
  u8(b, ack ? 1 : 0);
  // Always framed, whatever the dialect the rig runs.
  return frames(b);
}

Bytes ConnectionRig::extensionState(const std::string& name, bool enabled) const {
  Bytes b;
  u16(b, 17);
  u8(b, static_cast<uint32_t>(name.size()));
  appendText(b, name);
  u8(b, enabled ? 1 : 0);
  return frames(b);
}

Bytes ConnectionRig::extensionMessage(const std::string& name, const Bytes& payload) const {
  Bytes b;
  u16(b, 18);
  u8(b, static_cast<uint32_t>(name.size()));
  appendText(b, name);
  // The payload has no length of its own; the reader takes the rest of the message body.
  append(b, payload);
  return frames(b);
}

Bytes ConnectionRig::colourMap(int first, const std::vector<uint16_t>& rgb) const {
  Bytes b;
  if (v4())
    u16(b, 1);
  else
    u8(b, 1);
  u8(b, 0);
  u16(b, first);
  // rgb holds red, green, blue triples, so the count is its size over three.
  u16(b, static_cast<uint32_t>(rgb.size() / 3));
  for (uint16_t v : rgb) u16(b, v);
  return v4() ? frames(b) : b;
}

Bytes ConnectionRig::serverCutText(const std::string& text) const {
  Bytes b;
  if (v4())
    u16(b, 3);
  else
    u8(b, 3);
  // Three padding bytes, written as one u8 and one u16, come before the text length.
  u8(b, 0);
  u16(b, 0);
  u32(b, static_cast<uint32_t>(text.size()));
  appendText(b, text);
  return v4() ? frames(b) : b;
}

Bytes ConnectionRig::pixel(const rfb::PixelFormat& format, uint32_t v) {
  Bytes b;
  const int bytes = format.bpp / 8;
  for (int i = 0; i < bytes; i++) {
    // Bytes go low first unless the format is big-endian and not 3 bytes wide: 0x00112233 in
    // 32-bit big-endian is 00 11 22 33, little-endian 33 22 11 00.
    const int shift = (format.bigEndian && bytes != 3) ? 8 * (bytes - 1 - i) : 8 * i;
    b.push_back(static_cast<uint8_t>(v >> shift));
  }
  return b;
}

}  // namespace rig
