// Seeds of the layered byte streams: compressed rectangles from the test
// server's deflater, 4.x frames from the test server's framing and the
// engine's own framed writer, Base64 text.
#include <string>
#include <vector>

#include "common/Arrivals.h"
#include "common/FuzzInput.h"
#include "common/ReadScript.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStreamV4.h"
#include "rfbserver/Deflater.h"
#include "rfbserver/Framing.h"
#include "seeds/SeedWriter.h"

namespace {

using fuzz::Bytes;
using fuzz::ReadScript;

// Screen-like bytes: runs, a gradient and noise.
Bytes pixels(size_t n, uint32_t seed) {
  Bytes b(n);
  // The seed picks the generator's starting state; seed 0 starts at 1.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    // Stepped for every byte, used or not, so the noise at a position depends only on the seed and
    // the position.
    x = x * 1103515245u + 12345u;
    // Blocks of 61 bytes cycle through the three kinds, shifted by the seed: for seed 1, bytes
    // 0-60 are the gradient i, 61-121 noise, 122-182 the constant seed, and then the cycle
    // repeats.
    const size_t part = (i / 61 + seed) % 3;
    b[i] = part == 0   ? static_cast<uint8_t>(seed)
           : part == 1 ? static_cast<uint8_t>(i)
                       : static_cast<uint8_t>(x >> 24);
  }
  return b;
}

// Operation bytes (kinds as ReadScript numbers them; k 11 is 64 bytes,
// 13 is 1024).
Bytes ops(std::initializer_list<std::pair<int, int>> list) {
  Bytes b;
  // Each (kind, k) pair becomes a single byte through ReadScript::op.
  for (const auto& [kind, k] : list) b.push_back(ReadScript::op(kind, k));
  return b;
}

Bytes base64(const Bytes& data, bool urlSafe, bool pad) {
  const std::string alphabet =
      std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") +
      (urlSafe ? "-_" : "+/");
  Bytes out;
  for (size_t i = 0; i < data.size(); i += 3) {
    // Only the last group can be short, holding one or two bytes; the bytes missing from v stay
    // zero.
    const size_t n = std::min<size_t>(3, data.size() - i);
    uint32_t v = uint32_t(data[i]) << 16;
    if (n > 1) v |= uint32_t(data[i + 1]) << 8;
    if (n > 2) v |= data[i + 2];
    for (size_t c = 0; c < 4; ++c) {
      // A group of n bytes gives n + 1 characters, and '=' fills the group to four only when pad
      // is set.
      if (c <= n)
        out.push_back(static_cast<uint8_t>(alphabet[(v >> (18 - 6 * c)) & 63]));
      else if (pad)
        out.push_back('=');
    }
  }
  return out;
}

}  // namespace

QV_FUZZ_SEEDS(rdr_zlib) {
  rfbserver::Deflater deflater;
  // Both rectangles come from one Deflater and go on the wire back to back, first then second.
  const Bytes first = deflater.compress(pixels(3000, 1));
  const Bytes second = deflater.compress(pixels(700, 2));
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  struct Case {
    const char* name;
    uint8_t plan, bufSize;
    uint32_t budget;
    Bytes script;
  };
  // two-rects-budgeted's budget is exactly the first rectangle's compressed size; the other cases
  // pass 0xFFFFFFFF.
  const std::vector<Case> cases = {
      {"whole-unlimited", 0, 0, 0xFFFFFFFF, {}},
      {"bytewise-small-buffer", 1, 1, 0xFFFFFFFF, {}},
      {"random-chunks", 200, 2, 0xFFFFFFFF, {}},
      {"two-rects-budgeted", 7, 3, static_cast<uint32_t>(first.size()),
       ops({{4, 13}, {0, 0}, {4, 13}, {0, 0}, {7, 15}, {13, 9}, {13, 6}, {4, 11}, {2, 0}})},
      {"mixed-reads", 3, 0, 0xFFFFFFFF,
       ops({{1, 0}, {2, 0}, {3, 0}, {0, 0}, {5, 12}, {6, 7}, {9, 11}, {11, 0}, {8, 9}, {0, 0}})},
  };
  for (const Case& c : cases) {
    fuzz::InputBuilder b;
    fuzz::Arrivals::writePlan(b, c.plan, 7);
    // Layout: arrival plan, buffer size byte, U32 budget, counted read script, then the compressed
    // wire.
    b.u8(c.bufSize).u32(c.budget).counted(c.script).append(both);
    out.seed(c.name, b.bytes());
  }
}

QV_FUZZ_SEEDS(rdr_framed4) {
  const Bytes message = pixels(900, 3);
  const Bytes small = pixels(40, 4);
  Bytes plain = rfbserver::Framing::frame(message);
  // Frames of at most 100 bytes with breaks at 3, 50 and 51, with empty frames among them and at
  // the end, followed by the small message framed plainly.
  const Bytes shaped = [&] {
    rfbserver::FrameShape shape;
    shape.maxFrame = 100;
    shape.breaks = {3, 50, 51};
    shape.emptyFrames = true;
    shape.emptyLastFrame = true;
    Bytes b = rfbserver::Framing::frame(message, shape);
    const Bytes next = rfbserver::Framing::frame(small);
    b.insert(b.end(), next.begin(), next.end());
    return b;
  }();
  // Three messages from the engine's writer; message i holds U16 i and then 10 * i bytes of small,
  // that is 0, 10 and 20 bytes.
  const Bytes engine = [&] {
    rdr::MemOutStream mem;
    rdr::OutStreamV4 framed(&mem);
    for (int i = 0; i < 3; ++i) {
      framed.startMsg();
      framed.writeU16(static_cast<uint16_t>(i));
      framed.writeBytes(small.data(), 10 * static_cast<size_t>(i));
      framed.endMsg(true);
    }
    return Bytes(mem.data(), mem.data() + mem.length());
  }();
  struct Case {
    const char* name;
    uint8_t plan;
    Bytes script;
    // Points at plain, shaped or engine, which outlive the cases.
    const Bytes* wire;
  };
  const std::vector<Case> cases = {
      {"test-server-frames", 0, {}, &plain},
      {"shaped-bytewise", 1, {}, &shaped},
      {"engine-writer", 150, {}, &engine},
      {"messages-read-and-ended", 5,
       ops({{2, 0}, {0, 0}, {4, 8}, {13, 2}, {13, 0}, {2, 0}, {13, 3}, {2, 0}, {13, 4}}), &engine},
      {"skip-and-copy", 9, ops({{13, 0}, {13, 1}, {4, 11}, {13, 3}, {13, 0}, {13, 4}}), &shaped},
  };
  for (const Case& c : cases) {
    fuzz::InputBuilder b;
    fuzz::Arrivals::writePlan(b, c.plan, 3);
    b.counted(c.script).append(*c.wire);
    out.seed(c.name, b.bytes());
  }
}

QV_FUZZ_SEEDS(rdr_base64) {
  const Bytes data = pixels(200, 5);
  struct Case {
    const char* name;
    uint8_t plan, flags;
    Bytes script;
    Bytes text;
  };
  // 100 bytes are 33 full groups and one byte, so 132 + 2 characters and '==', 136 in all; 61
  // bytes give 84; the unpadded 200 bytes give 66 groups plus two bytes, 267 characters.
  const std::vector<Case> cases = {
      {"padded", 0, 0, {}, base64(Bytes(data.begin(), data.begin() + 100), false, true)},
      {"url-safe-unpadded", 1, 1, {}, base64(data, true, false)},
      {"small-buffer", 140, 2 | 4, {}, base64(Bytes(data.begin(), data.begin() + 61), false, true)},
      {"scripted", 4, 0, ops({{3, 0}, {0, 0}, {4, 9}, {9, 10}, {6, 4}, {0, 0}, {10, 12}}),
       base64(data, false, true)},
  };
  for (const Case& c : cases) {
    fuzz::InputBuilder b;
    fuzz::Arrivals::writePlan(b, c.plan, 9);
    // Layout: arrival plan, flags byte, counted read script, then the Base64 text.
    b.u8(c.flags).counted(c.script).append(c.text);
    out.seed(c.name, b.bytes());
  }
}
