// Seeds of the pixel targets: regions and pixel formats in wire form,
// written by the engine's own writers and the test server's.
#include <vector>

#include "common/Arrivals.h"
#include "common/FuzzInput.h"
#include "plat/Rect.h"
#include "rdr/MemOutStream.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/Region.h"
#include "rfbserver/PixelFormat.h"
#include "rfbserver/WireBuffer.h"
#include "seeds/SeedWriter.h"

namespace {

using fuzz::Bytes;

// Copies the bytes written to the stream so far, which is length() bytes from data().
Bytes bytesOf(const rdr::MemOutStream& out) {
  return Bytes(out.data(), out.data() + out.length());
}

}  // namespace

QV_FUZZ_SEEDS(rfb_region) {
  // All four regions are written one after another into one stream, so every plan seed below
  // carries the same region bytes.
  rdr::MemOutStream wire;
  rfb::Region().write(wire);
  rfb::Region(plat::Rect(10, 20, 30, 40)).write(wire);
  rfb::Region bands;
  // Overlapping and separate rectangles, one reaching negative x and one very tall, so the region
  // written has several bands.
  bands.setFromRects({plat::Rect(0, 0, 100, 10), plat::Rect(50, 5, 150, 30),
                      plat::Rect(-20, 40, 5, 41), plat::Rect(200, 0, 210, 300)});
  bands.write(wire);
  rfb::Region holes;
  // A 64 by 64 square minus the bands gives a region with cut-outs.
  holes.assignSubtract(rfb::Region(plat::Rect(0, 0, 64, 64)), bands);
  holes.write(wire);
  for (uint8_t plan : {0, 1, 5, 200}) {
    fuzz::InputBuilder b;
    fuzz::Arrivals::writePlan(b, plan, 8);
    b.append(bytesOf(wire));
    out.seed("regions-plan-" + std::to_string(plan), b.bytes());
  }
}

QV_FUZZ_SEEDS(rfb_pixelformat) {
  std::vector<Bytes> formats;
  // Five formats from the engine's writers and three from the test server's, eight encodings in
  // all.
  for (const rfb::PixelFormat* pf :
       {&rfb::PixelFormat::rgb888(), &rfb::PixelFormat::rgb565(), &rfb::PixelFormat::colourMap8(),
        &rfb::PixelFormat::bigEndianRGBA32(), &rfb::PixelFormat::rgb222()}) {
    rdr::MemOutStream wire;
    pf->write(wire);
    formats.push_back(bytesOf(wire));
  }
  for (const rfbserver::PixelFormat& pf :
       {rfbserver::PixelFormat::rgb565(true), rfbserver::PixelFormat::rgb332(),
        rfbserver::PixelFormat::rgbaBytes()}) {
    rfbserver::WireBuffer wire;
    pf.write(wire);
    formats.push_back(wire.bytes());
  }
  // Seed i pairs format i with format (i + 3) mod 8, so i = 6 pairs with 1; before them come plan
  // i mod 3 and the bytes i*37, 3+i and 5; after them come 200 filler bytes p*29+i.
  for (size_t i = 0; i < formats.size(); ++i) {
    fuzz::InputBuilder b;
    fuzz::Arrivals::writePlan(b, static_cast<uint8_t>(i % 3), 0);
    b.u8(static_cast<uint32_t>(i * 37)).u8(static_cast<uint32_t>(3 + i)).u8(5);
    b.append(formats[i]).append(formats[(i + 3) % formats.size()]);
    for (int p = 0; p < 200; ++p) b.u8(static_cast<uint32_t>(p * 29 + i));
    out.seed("format-" + std::to_string(i), b.bytes());
  }
}
