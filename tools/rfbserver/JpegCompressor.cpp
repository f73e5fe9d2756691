/*
 * Turns a rectangle of an Image into a complete JPEG in memory, using the libjpeg compression
 * object kept in a heap-held State. The constructor installs an error manager whose exit hook
 * longjmps back into compress() instead of ending the process, and whose message hook prints
 * nothing. compress() then builds the image one scanline at a time and copies the library's output
 * buffer into a vector.
 */
#include "rfbserver/JpegCompressor.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace rfbserver {

namespace {

// The error manager comes first, so libjpeg's err pointer and this struct share an address. The
// jump target and the formatted message ride along with it.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Called by libjpeg on a fatal error. It keeps the message for the exception and jumps back to the
// setjmp in compress(), because returning normally would leave the library in an unusable state.
void errorExit(j_common_ptr cinfo) {
  auto* error = static_cast<JpegError*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

// Silences warnings and trace output that the default handler would print to stderr.
void outputMessage(j_common_ptr) {}

}  // namespace

struct JpegCompressor::State {
  jpeg_compress_struct cinfo{};
  JpegError error{};
  // Outside the stack frame that calls setjmp, so they keep their values
  // when an error jumps back.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

JpegCompressor::JpegCompressor() : state_(new State) {
  state_->cinfo.err = jpeg_std_error(&state_->error.mgr);
  state_->error.mgr.error_exit = errorExit;
  state_->error.mgr.output_message = outputMessage;
  // client_data is how errorExit finds this State's JpegError.
  state_->cinfo.client_data = &state_->error;
  jpeg_create_compress(&state_->cinfo);
}

JpegCompressor::~JpegCompressor() {
  jpeg_destroy_compress(&state_->cinfo);
}

std::vector<uint8_t> JpegCompressor::compress(const Image& image, const Rect& r,
                                              const JpegOptions& options) {
  // An empty or out-of-image rectangle is refused before libjpeg sees it.
  if (r.empty() || !image.contains(r)) throw std::invalid_argument("bad JPEG rectangle");
  jpeg_compress_struct& cinfo = state_->cinfo;
  state_->buffer = nullptr;
  state_->size = 0;
  // Allocated before setjmp and sized for three components, so it also serves the one-component
  // grayscale case.
  std::vector<uint8_t> row(static_cast<size_t>(r.w) * 3);
  if (setjmp(state_->error.jump) != 0) {
    // Aborting resets the object to its idle state so that the next compress() can reuse it. The
    // partly filled output buffer is freed here.
    jpeg_abort_compress(&cinfo);
    std::free(state_->buffer);
    state_->buffer = nullptr;
    throw std::runtime_error(std::string("JPEG compression failed: ") + state_->error.message);
  }
  // The library allocates and grows the output buffer itself, reporting it through buffer and
  // size.
  jpeg_mem_dest(&cinfo, &state_->buffer, &state_->size);
  cinfo.image_width = static_cast<JDIMENSION>(r.w);
  cinfo.image_height = static_cast<JDIMENSION>(r.h);
  cinfo.input_components = options.grayscale ? 1 : 3;
  cinfo.in_color_space = options.grayscale ? JCS_GRAYSCALE : JCS_RGB;
  // Defaults depend on in_color_space, so the colour fields must be set first, and any sampling
  // changes must come after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.fullChroma && !options.grayscale) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      // Factors of 1 on every component mean no chroma subsampling, which is 4:4:4.
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    int y = r.y + static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < r.w; ++x) {
      uint32_t c = image.at(r.x + x, y);
      if (options.grayscale) {
        // The luma weights 77 + 150 + 29 sum to 256, so >> 8 keeps white at 255 (255 * 256 >> 8).
        row[x] = static_cast<uint8_t>((redOf(c) * 77 + greenOf(c) * 150 + blueOf(c) * 29) >> 8);
      } else {
        row[3 * x] = static_cast<uint8_t>(redOf(c));
        row[3 * x + 1] = static_cast<uint8_t>(greenOf(c));
        row[3 * x + 2] = static_cast<uint8_t>(blueOf(c));
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The output is copied into a vector and the library buffer freed, so no buffer outlives the
  // call.
  std::vector<uint8_t> out(state_->buffer, state_->buffer + state_->size);
  std::free(state_->buffer);
  state_->buffer = nullptr;
  return out;
}

}  // namespace rfbserver
