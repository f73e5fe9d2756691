// rfb::PixelFormat's wire form as a server sends it, then everything the
// viewer does with a format it accepts: the validity check, the text form,
// the byte-order and alignment rewrites, and the translation tables and
// loops that turn the server's pixels into another format.
//
// Input: arrival plan, choices (bits 0-2 the output format: seven fixed
// ones or the second wire format; bit 3 economic tables; bit 4 the second
// format as the colour limit; bit 5 an output colour map of its own),
// width and height (1 to 16 each), then the wire bytes of two formats
// (arriving in pieces), then the pixels and colour maps.
//
// A format that fails the check is refused, as the protocol refuses it; a
// valid one must write back to the same format, and translating from it
// either works or is refused with the engine's exception.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/Arrivals.h"
#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "plat/Rect.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/pixels/ManagedColourMap.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/TransPixelBuffer.h"
#include "rfb/pixels/TransTables.h"

namespace {

using fuzz::Bytes;

void checkFormat(const rfb::PixelFormat& pf) {
  rdr::MemOutStream out;
  pf.write(out);
  FUZZ_CHECK(out.length() == rfb::PixelFormat::kWireSize);
  rdr::MemInStream in(out.data(), static_cast<size_t>(out.length()));
  rfb::PixelFormat again;
  again.read(in);
  FUZZ_CHECK(again == pf);
  const rfb::PixelFormatText text(pf);
  FUZZ_CHECK(std::find(text.text, text.text + sizeof text.text, '\0') !=
             text.text + sizeof text.text);

  rfb::PixelFormat little = pf;
  if (little.convertToLittleEndian()) FUZZ_CHECK(little.depthAndBppAreValid());
  for (uint32_t p : {0u, 1u, 0x12345678u, 0xFFFFFFFFu}) {
    const rfb::ColourWithAlpha c = rfb::colourFromPixel(pf, nullptr, p);
    (void)rfb::pixelFromColour(pf, nullptr, c);
  }
}

void fillMap(rfb::ManagedColourMap& map, int n, fuzz::FuzzInput& input) {
  map.resize(n);
  for (int i = 0; i < n; ++i) {
    const Bytes rgb = input.bytes(3);
    rfb::Colour c;
    c.r = rgb.size() > 0 ? rgb[0] * 257 : 0;
    c.g = rgb.size() > 1 ? rgb[1] * 257 : 0;
    c.b = rgb.size() > 2 ? rgb[2] * 257 : 0;
    map.setColour(i, c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogger::install();
  fuzz::FuzzInput input(data, size);
  fuzz::Arrivals arrivals(input);
  const uint8_t choices = input.u8();
  const int width = 1 + input.u8() % 16;
  const int height = 1 + input.u8() % 16;
  arrivals.add(input.bytes(2 * rfb::PixelFormat::kWireSize));
  arrivals.close();

  rfb::PixelFormat pf, second;
  try {
    const bool read = arrivals.run([&] {
      arrivals.stream().setCheckpoint();
      pf.read(arrivals.stream());
      second.read(arrivals.stream());
      return true;
    });
    if (!read) return 0;
  } catch (plat::Exception&) {
    return 0;
  }
  if (!pf.depthAndBppAreValid()) return 0;
  checkFormat(pf);
  const bool secondValid = second.depthAndBppAreValid();
  if (secondValid) checkFormat(second);

  const rfb::PixelFormat* const fixed[7] = {
      &rfb::PixelFormat::bigEndianRGBA32(), &rfb::PixelFormat::littleEndianBGRA32(),
      &rfb::PixelFormat::colourMap8(),      &rfb::PixelFormat::rgb222(),
      &rfb::PixelFormat::rgb555(),          &rfb::PixelFormat::rgb565(),
      &rfb::PixelFormat::bgr888()};
  const int pick = choices & 7;
  const rfb::PixelFormat& outPF = pick < 7      ? *fixed[pick]
                                  : secondValid ? second
                                                : rfb::PixelFormat::rgb888();

  rfb::ManagedColourMap sourceMap, outputMap;
  rfb::ManagedPixelBuffer source(pf, width, height);
  {
    int stride;
    const plat::Rect all(0, 0, width, height);
    uint8_t* pixels = source.getPixelsRW(all, &stride);
    const size_t bytes = size_t(width) * size_t(height) * (pf.bpp / 8);
    const Bytes fill = input.bytes(bytes);
    std::fill(pixels, pixels + bytes, 0);
    std::copy(fill.begin(), fill.end(), pixels);
  }
  if (!pf.trueColour) {
    fillMap(sourceMap, 1 << pf.depth, input);
    source.setColourMap(&sourceMap, false);
  }

  rfb::TransPixelBuffer trans((choices & 8) != 0);
  trans.setPF(outPF);
  if ((choices & 16) && secondValid && second.trueColour) trans.setLimitFormat(second);
  if ((choices & 32) && !outPF.trueColour) {
    fillMap(outputMap, 1 << outPF.depth, input);
    trans.setColourMap(&outputMap);
  }
  try {
    trans.setSource(&source);
  } catch (plat::Exception&) {
    return 0;  // a colour-map input no translate loop takes: refused
  }
  std::vector<uint8_t> image(size_t(width) * size_t(height) * 4);
  trans.getImage(image.data(), plat::Rect(0, 0, width, height));
  int stride = 0;
  const plat::Rect corner(width / 2, height / 2, width, height);
  const uint8_t* pixels = trans.getPixelsR(corner, &stride);
  FUZZ_CHECK(pixels != nullptr && stride >= corner.width());
  return 0;
}
