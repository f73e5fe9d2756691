/*
 * Builds JPEG test images with libjpeg's compressor, decodes them back with the same library for
 * reference pixels, and replays decode jobs over shaped streams. makeJpeg turns photoPixels' RGB
 * picture into the requested colour space and hands it to compress, and referenceRgb runs
 * decompress. Both helpers route library errors through ErrorManager, whose error_exit longjmps
 * back to the helper's setjmp so the struct is destroyed and false is returned. decodeShaped
 * optionally wraps the wire with frameMessage and drives the decoder through feedInChunks.
 * expectSameForEverySplitShaped compares each such run against a plain whole decode.
 */
#include "support/rfb/JpegTestSupport.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <jpeglib.h>

#include "rdr/InStreamV4.h"
#include "rfb/decoders/Decoder.h"

namespace jpegtest {

namespace {

// pub must stay the first member: errorExit receives only the library's jpeg_error_mgr pointer and
// casts it back to the whole ErrorManager.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf recovery;
  char message[JMSG_LENGTH_MAX];
};

// Replaces the library's default error_exit, which would end the process. The message is formatted
// into the manager before the jump, because the caller can only read it from there afterwards.
void errorExit(j_common_ptr cinfo) {
  ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->recovery, 1);
}

// The library calls run between setjmp and the end of these functions; the
// vectors they fill are created by the callers.
bool compress(const JpegSpec& spec, const Bytes& pixels, const Bytes& app, int components,
              J_COLOR_SPACE space, unsigned char** out, unsigned long* outSize, ErrorManager* err) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&err->pub);
  err->pub.error_exit = errorExit;
  // setjmp answers nonzero only when errorExit jumps back here. cinfo is then destroyed so the
  // library frees its memory, and the caller sees false.
  if (setjmp(err->recovery)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(spec.width);
  cinfo.image_height = static_cast<JDIMENSION>(spec.height);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  // The defaults sample the first component twice in each direction (4:2:0). One in each makes all
  // three components full resolution.
  if (spec.fullChroma && space == JCS_RGB) {
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
  }
  if (spec.progressive) jpeg_simple_progression(&cinfo);
  cinfo.optimize_coding = spec.optimize ? TRUE : FALSE;
  cinfo.restart_in_rows = spec.restartRows;
  jpeg_start_compress(&cinfo, TRUE);
  // The marker has to come after jpeg_start_compress and before the first scanline is written.
  if (!app.empty())
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app.data(), static_cast<unsigned>(app.size()));
  const size_t stride = static_cast<size_t>(spec.width) * components;
  // pixels holds height rows of width*components samples, so row n starts at n*stride. Rows are
  // written one per call.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(&pixels[cinfo.next_scanline * stride]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

bool decompress(const Bytes& jpeg, Bytes* rgb, ErrorManager* err) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err->pub);
  err->pub.error_exit = errorExit;
  if (setjmp(err->recovery)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // The fast integer DCT makes this the reference that decoders are compared against exactly. RGB
  // output gives three bytes a pixel whatever the image's own colour space.
  cinfo.dct_method = JDCT_IFAST;
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const size_t stride = static_cast<size_t>(cinfo.output_width) * 3;
  rgb->resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &(*rgb)[cinfo.output_scanline * stride];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

Bytes photoPixels(int width, int height, uint32_t seed) {
  Bytes rgb(static_cast<size_t>(width) * height * 3);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  const int edgeX = width / 3 + static_cast<int>(seed % 7);
  uint8_t* p = rgb.data();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // These are ramps from 0 to 255, and the divisor is kept at 1 for a one-pixel dimension. For
      // width 16, r = x*255/15, so x = 15 gives 255.
      int r = (x * 255) / (width > 1 ? width - 1 : 1);
      int g = (y * 255) / (height > 1 ? height - 1 : 1);
      int b = ((x + y) * 3 + static_cast<int>(seed) * 40) & 0xFF;
      // Right of edgeX, bands of 11 rows out of every 23 invert red and pin blue to 40, giving
      // hard edges. With width 16 and seed 1, edgeX is 16/3 + 1 = 6.
      if (x > edgeX && y % 23 < 11) r = 255 - r, b = 40;
      // One noise draw per pixel moves red up, green down and blue by half as much, each clamped
      // to 0..255. The same seed repeats the same picture.
      const int n = noise(random);
      *p++ = static_cast<uint8_t>(std::min(255, std::max(0, r + n)));
      *p++ = static_cast<uint8_t>(std::min(255, std::max(0, g - n)));
      *p++ = static_cast<uint8_t>(std::min(255, std::max(0, b + n / 2)));
    }
  return rgb;
}

Bytes makeJpeg(const JpegSpec& spec) {
  Bytes colour = photoPixels(spec.width, spec.height, spec.seed);
  Bytes pixels;
  int components = 3;
  J_COLOR_SPACE space = JCS_RGB;
  // Greyscale keeps only the green sample of each pixel. CMYK copies the three RGB samples and
  // adds a zero fourth component.
  if (spec.kind == JpegSpec::kGray) {
    components = 1;
    space = JCS_GRAYSCALE;
    for (size_t i = 0; i < colour.size(); i += 3) pixels.push_back(colour[i + 1]);
  } else if (spec.kind == JpegSpec::kCmyk) {
    components = 4;
    space = JCS_CMYK;
    for (size_t i = 0; i < colour.size(); i += 3) {
      pixels.insert(pixels.end(), colour.begin() + i, colour.begin() + i + 3);
      pixels.push_back(0);
    }
  } else {
    pixels = colour;
  }
  Bytes app(spec.appBytes);
  // The APP1 payload is i*7 truncated to a byte, so its content depends on the length alone.
  for (size_t i = 0; i < app.size(); ++i) app[i] = static_cast<uint8_t>(i * 7);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  ErrorManager err;
  const bool ok = compress(spec, pixels, app, components, space, &out, &outSize, &err);
  Bytes jpeg;
  // The buffer filled through jpeg_mem_dest is copied out only on success, and it is freed on both
  // paths.
  if (ok) jpeg.assign(out, out + outSize);
  free(out);
  if (!ok) ADD_FAILURE() << "compressing the test image: " << err.message;
  return jpeg;
}

Bytes referenceRgb(const Bytes& jpeg) {
  Bytes rgb;
  ErrorManager err;
  if (!decompress(jpeg, &rgb, &err)) {
    ADD_FAILURE() << "reference decode: " << err.message;
    rgb.clear();
  }
  return rgb;
}

// Each frame has a 2-byte big-endian header holding its payload length, with 0x8000 set on the
// last frame only. An empty payload still yields one header, 0x8000. For example, 5 bytes with
// framePayload 2 give headers 0x0002, 0x0002 and 0x8001.
Bytes frameMessage(const Bytes& payload, size_t framePayload) {
  Bytes out;
  size_t at = 0;
  do {
    const size_t n = std::min(framePayload, payload.size() - at);
    const bool last = at + n == payload.size();
    support::putBE(out, (last ? 0x8000u : 0u) | n, 2);
    out.insert(out.end(), payload.begin() + at, payload.begin() + at + n);
    at += n;
  } while (at < payload.size());
  return out;
}

size_t wireLength(const support::DecodeJob& job, const StreamShape& shape) {
  // The framed bytes are built only to measure them, so the length always matches what
  // decodeShaped sends.
  return shape.framePayload ? frameMessage(job.data, shape.framePayload).size() : job.data.size();
}

support::DecodeResult decodeShaped(const support::DecodeJob& job, const support::Plan& plan,
                                   const StreamShape& shape) {
  // Bytes reach the decoder only through feedInChunks into `in`. The framed stream reads from
  // `in`, and the decoder reads whichever of the two streams the shape selects.
  support::ScriptedInStream in({}, shape.bufSize);
  rdr::InStreamV4 framed(&in);
  rdr::InStream* is = shape.framePayload ? static_cast<rdr::InStream*>(&framed) : &in;
  support::DecoderOnlyReader reader(is);
  if (shape.framePayload) reader.getHandler()->cp.setVersion(4, 0);
  support::FrameRenderer frame(job.pf, job.frameWidth, job.frameHeight);
  rfb::Decoder* decoder = reader.getDecoder(job.encoding);
  if (!decoder) throw std::runtime_error("no decoder registered for the encoding");
  const Bytes wire = shape.framePayload ? frameMessage(job.data, shape.framePayload) : job.data;
  size_t next = 0;
  support::DecodeResult result;
  // next lives outside the callback, so rectangles already finished are not decoded again on a
  // later call. The callback answers false while readRect reports a rectangle unfinished, and true
  // once all rectangles are done.
  result.complete = support::feedInChunks(in, wire, plan, [&](rdr::InStream&) {
    if (shape.framePayload) framed.startMsg();
    while (next < job.rects.size()) {
      if (!decoder->readRect(job.rects[next], is, &frame, job.pf)) return false;
      // A checkpoint is set after each finished rectangle, as the reader would set it.
      is->setCheckpoint();
      ++next;
    }
    if (shape.framePayload) framed.endMsg();
    return true;
  });
  // Pixels and drawing calls are collected even when the job stayed incomplete.
  result.pixels = frame.bytes();
  result.calls = frame.calls();
  return result;
}

void expectSameForEverySplitShaped(const support::DecodeJob& job, const StreamShape& shape,
                                   size_t maxExhaustive) {
  const size_t length = wireLength(job, shape);
  const std::vector<support::Plan> plans = length <= maxExhaustive
                                               ? support::everySplit(length)
                                               : support::randomSplits(length, 48, 777, 1460);
  // The reference is a plain, unframed whole decode, so neither the buffer size nor the frame
  // headers may change the pixels. DecodeResult equality compares completeness and pixels, not
  // calls, and ASSERT_EQ stops at the first plan that differs.
  const support::DecodeResult whole = support::decodeWhole(job);
  EXPECT_TRUE(whole.complete);
  for (const support::Plan& plan : plans) {
    SCOPED_TRACE("arrivals " + support::describe(plan));
    const support::DecodeResult split = decodeShaped(job, plan, shape);
    ASSERT_EQ(whole, split);
  }
}

}  // namespace jpegtest
