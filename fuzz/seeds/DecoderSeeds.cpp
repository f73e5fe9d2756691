// Seeds of the pixel decoder targets: rectangles encoded by the test
// server's encoders in every connection format an encoding can carry, in
// both dialects (the 4.x ones framed by the test server's framing), with
// forced tile kinds so that every sub-encoding is in some seed.
#include <string>
#include <vector>

#include "common/DecoderTarget.h"
#include "common/FuzzInput.h"
#include "rfb/EncodingNames.h"
#include "rfbserver/Framing.h"
#include "rfbserver/Image.h"
#include "rfbserver/PixelFormat.h"
#include "rfbserver/RectEncoder.h"
#include "rfbserver/WireBuffer.h"
#include "seeds/SeedWriter.h"
#include "seeds/ServerFormats.h"

namespace {

using fuzz::Bytes;
using fuzz::serverFormat;

// A picture with a gradient, flat areas, a few-colour pattern and a
// diagonal, so that the encoders pick different forms for its parts.
rfbserver::Image picture(int width, int height) {
  rfbserver::Image image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t c;
      if (x < width / 3)
        c = rfbserver::rgb(x * 9 & 0xFF, y * 13 & 0xFF, (x + y) * 5 & 0xFF);
      else if (y < height / 2)
        c = rfbserver::rgb(0x20, 0x80, 0xC0);
      else
        c = ((x / 2 + y / 3) % 3 == 0) ? rfbserver::rgb(255, 255, 0) : rfbserver::rgb(0, 0, 96);
      if (x == y) c = rfbserver::rgb(255, 0, 0);
      image.set(x, y, c);
    }
  return image;
}

// For forced tile kinds: one colour per `block` square, or two colours in
// stripes everywhere (one palette for every tile).
rfbserver::Image blocks(int width, int height, int block) {
  rfbserver::Image image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.set(x, y, rfbserver::rgb((x / block) * 90 & 0xFF, (y / block) * 70 & 0xFF, 40));
  return image;
}

rfbserver::Image stripes(int width, int height) {
  rfbserver::Image image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.set(x, y, (x / 3 + y) % 2 ? rfbserver::rgb(250, 10, 10) : rfbserver::rgb(5, 5, 200));
  return image;
}

struct Job {
  std::string name;
  int format;
  bool v4;
  uint8_t plan;
  int width, height;
  std::vector<fuzz::DecoderSeedRect> rects;
  rfbserver::EncodeOptions options;
  // The picture, when not the default one.
  rfbserver::Image image = {};
};

void writeSeed(fuzz::SeedWriter& out, int encoding, const Job& job) {
  const rfbserver::PixelFormat pf = serverFormat(job.format);
  if (!rfbserver::encoding::carries(encoding, pf)) return;
  const rfbserver::Image image = job.image.width() > 0 ? job.image : picture(job.width, job.height);
  const rfbserver::ColourMap map;
  const rfbserver::PixelTranslator tr(pf, &map);
  rfbserver::RectEncoder encoder(job.v4 ? rfbserver::CompactPixelRule::MaskFit
                                        : rfbserver::CompactPixelRule::Published);
  encoder.setFramedStream(job.v4);
  fuzz::InputBuilder b;
  fuzz::writeDecoderHeader(b, job.plan, job.v4, job.format, job.width, job.height, job.rects.data(),
                           static_cast<int>(job.rects.size()));
  for (const fuzz::DecoderSeedRect& r : job.rects) {
    rfbserver::WireBuffer data;
    // An empty rectangle the encoder refuses (JPEG) goes with no data.
    if ((r.w > 0 && r.h > 0) || (encoding != rfb::encodingJPEG && encoding != rfb::encodingJRLE))
      encoder.encode(encoding, image, rfbserver::Rect{r.x, r.y, r.w, r.h}, tr, job.options, data);
    b.append(job.v4 ? rfbserver::Framing::frame(data.bytes()) : data.bytes());
  }
  out.seed(job.name, b.bytes());
}

// Two rectangles in each format, a framed pair in two formats, and the
// forced forms.
void writeSeeds(fuzz::SeedWriter& out, int encoding, const std::vector<Job>& extra = {}) {
  for (int format = 0; format < 6; ++format) {
    Job job{"format-" + std::to_string(format), format, false, 0, 20, 18,
            {{0, 0, 20, 18}, {3, 5, 9, 7}},     {}};
    if (format == 4) job.plan = 3;
    if (format == 1) job.plan = 140;
    writeSeed(out, encoding, job);
  }
  writeSeed(out, encoding, {"v4-format-4", 4, true, 0, 20, 18, {{0, 0, 20, 18}, {2, 2, 5, 5}}, {}});
  writeSeed(out, encoding,
            {"v4-format-2-chunks", 2, true, 130, 20, 18, {{1, 1, 18, 16}, {0, 0, 1, 1}}, {}});
  // An empty JPEG rectangle has no image a server could send.
  if (encoding != rfb::encodingJPEG)
    writeSeed(out, encoding,
              {"empty-then-whole", 5, false, 0, 8, 8, {{4, 4, 0, 0}, {0, 0, 8, 8}}, {}});
  for (const Job& job : extra) writeSeed(out, encoding, job);
}

std::vector<Job> forcedTrleTiles(int tileSize) {
  using rfbserver::TrleTile;
  std::vector<Job> jobs;
  const std::vector<std::vector<TrleTile>> kinds = {
      {TrleTile::Raw, TrleTile::Solid},
      {TrleTile::PackedPalette, TrleTile::ReusedPackedPalette},
      {TrleTile::PlainRle, TrleTile::PaletteRle, TrleTile::ReusedPaletteRle}};
  const int side = tileSize + tileSize / 2;
  for (size_t i = 0; i < kinds.size(); ++i) {
    Job job{"tiles-" + std::to_string(i),
            static_cast<int>(i % 2 ? 1 : 4),
            i == 2,
            0,
            side,
            side,
            {{0, 0, side, side}, {1, 2, tileSize / 2, 3}},
            {}};
    job.options.trleTiles = kinds[i];
    job.image = i == 0 ? blocks(side, side, tileSize) : stripes(side, side);
    jobs.push_back(job);
  }
  return jobs;
}

}  // namespace

QV_FUZZ_SEEDS(rfb_raw) {
  writeSeeds(out, rfb::encodingRaw);
}

QV_FUZZ_SEEDS(rfb_rre) {
  writeSeeds(out, rfb::encodingRRE);
}

QV_FUZZ_SEEDS(rfb_hextile) {
  using rfbserver::HextileTile;
  Job raw{"tiles-raw", 4, false, 0, 24, 20, {{0, 0, 24, 20}}, {}};
  raw.options.hextileTiles = {HextileTile::Raw, HextileTile::Auto};
  Job coloured{"tiles-coloured", 0, false, 5, 24, 20, {{0, 0, 24, 20}}, {}};
  coloured.options.hextileTiles = {HextileTile::Coloured};
  writeSeeds(out, rfb::encodingHextile, {raw, coloured});
}

QV_FUZZ_SEEDS(rfb_zlib) {
  writeSeeds(out, rfb::encodingZlib);
}

QV_FUZZ_SEEDS(rfb_trle) {
  writeSeeds(out, rfb::encodingTRLE, forcedTrleTiles(16));
}

QV_FUZZ_SEEDS(rfb_zrle) {
  writeSeeds(out, rfb::encodingZRLE, forcedTrleTiles(64));
}

QV_FUZZ_SEEDS(rfb_jpeg) {
  Job gray{"quality-30-full-chroma", 4, false, 0, 20, 18, {{0, 0, 16, 16}}, {}};
  gray.options.jpeg.quality = 30;
  gray.options.jpeg.fullChroma = true;
  writeSeeds(out, rfb::encodingJPEG, {gray});
}

QV_FUZZ_SEEDS(rfb_jrle) {
  Job segments{"segments", 4, false, 0, 40, 20, {{0, 0, 40, 20}}, {}};
  segments.options.jrleSegments = {{8, 0}, {16, 1}};
  Job framed = segments;
  framed.name = "segments-v4";
  framed.v4 = true;
  framed.format = 1;
  writeSeeds(out, rfb::encodingJRLE, {segments, framed});
}
