#include "rfb/decoders/JpegDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The library's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include "plat/LogSource.h"
#include "rdr/InStream.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/PixelAccess.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/RenderingHandler.h"
#include "rfb/pixels/SimdLevel.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace rfb {

namespace {

const plat::LogSource vlog("JpegDecoder");

// Bytes of new input shown to the library with carried bytes, at least.
constexpr size_t kCarryPeek = 4096;

// Errors leave the library through longjmp to the recovery point of the
// call in progress (guardedCall), never through a C++ frame.
struct ErrorManager {
  jpeg_error_mgr pub;  // first: the library's err pointer is this record
  jmp_buf* recovery;   // set only while guardedCall runs a library call
  char message[JMSG_LENGTH_MAX];
};

void outputMessage(j_common_ptr cinfo) {
  ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  // Called from inside the library: nothing may be thrown through it.
  try {
    vlog.info("JPEG error: %s", err->message);
  } catch (...) {
  }
}

void errorExit(j_common_ptr cinfo) {
  ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  outputMessage(cinfo);
  PLAT_ASSERT_MSG(err->recovery != nullptr, "JPEG error: %s", err->message);
  longjmp(*err->recovery, 1);
}

}  // namespace

// Everything the library sees; its client_data points here.
struct JpegDecoder::Library {
  jpeg_source_mgr src;
  jpeg_decompress_struct cinfo;
  ErrorManager err;

  // The library ran out of input at its last call: before the next one it
  // must see at least one byte beyond handedEnd.
  bool suspended = false;
  // Stream position just past the last byte handed to the library.
  int64_t handedEnd = 0;
  // Bytes the library asked to skip that were not yet buffered.
  int64_t pendingSkip = 0;
  // When carrying, the library reads `carry`: its first tailLength bytes
  // are already consumed from the stream (it resumes at their start), and
  // between calls nothing else is held. Before a call, a copy of the bytes
  // at the stream's cursor follows them.
  bool carrying = false;
  size_t tailLength = 0;
  std::vector<uint8_t> carry;
  // One decoded scanline, when it is not decoded into the frame, at
  // rowStart: deliberately not 16-byte aligned, as the library writes an
  // aligned row past the cache and reading it back would cost a trip to
  // memory.
  std::vector<uint8_t> row;
  uint8_t* rowStart = nullptr;
  // Where the next scanline goes.
  uint8_t* target = nullptr;
  // Rows come out in the frame's own layout, directFormat, instead of RGB;
  // padMask (one 32-bit pixel's bytes) keeps the colour bytes and clears a
  // fourth byte that the frame holds at 0, in the frame's row after the
  // library wrote it there, or on the way from `row` when the frame's row is
  // one the library would write past the cache (aligned to bypassAlignment,
  // its vector size).
  bool direct = false;
  PixelFormat directFormat;
  uint32_t padMask = 0;
  uintptr_t bypassAlignment = 16;
  void (*copyMasked)(const uint8_t* row, uint8_t* dest, int width, uint32_t padMask) = nullptr;
  // The same from `row` into a frame's row the library would have written
  // past the cache: written past it too where the vectors allow.
  void (*copyMaskedApart)(const uint8_t* row, uint8_t* dest, int width, uint32_t padMask) = nullptr;
};

namespace {

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

// Suspends: the library resumes from its own restart point, which stays in
// next_input_byte and is where the stream's checkpoint goes.
boolean fillInputBuffer(j_decompress_ptr) {
  return FALSE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<unsigned long>(count) <= src->bytes_in_buffer) {
    src->next_input_byte += count;
    src->bytes_in_buffer -= count;
    return;
  }
  static_cast<JpegDecoder::Library*>(cinfo->client_data)->pendingSkip +=
      count - static_cast<long>(src->bytes_in_buffer);
  src->next_input_byte += src->bytes_in_buffer;
  src->bytes_in_buffer = 0;
}

enum Call { kCallReadHeader, kCallStartDecompress, kCallReadScanline, kCallFinishDecompress };

// Runs one library call under a recovery point. Answers the call's result,
// or -1 when the library failed (its message is in err.message). No object
// with a destructor may live in this frame or below it, down to the library.
int guardedCall(JpegDecoder::Library* lib, Call call) {
  jmp_buf recovery;
  if (setjmp(recovery) != 0) {
    lib->err.recovery = nullptr;
    return -1;
  }
  lib->err.recovery = &recovery;
  int result = 0;
  switch (call) {
    case kCallReadHeader:
      result = jpeg_read_header(&lib->cinfo, TRUE);
      break;
    case kCallStartDecompress:
      result = jpeg_start_decompress(&lib->cinfo);
      break;
    case kCallReadScanline: {
      JSAMPROW rows[1] = {lib->target};
      result = static_cast<int>(jpeg_read_scanlines(&lib->cinfo, rows, 1));
      break;
    }
    case kCallFinishDecompress:
      result = jpeg_finish_decompress(&lib->cinfo);
      break;
  }
  lib->err.recovery = nullptr;
  return result;
}

// jpeg_CreateDecompress under a recovery point; false when it failed.
bool guardedCreate(JpegDecoder::Library* lib) {
  jmp_buf recovery;
  if (setjmp(recovery) != 0) {
    lib->err.recovery = nullptr;
    return false;
  }
  lib->err.recovery = &recovery;
  jpeg_CreateDecompress(&lib->cinfo, JPEG_LIB_VERSION, sizeof(lib->cinfo));
  lib->err.recovery = nullptr;
  return true;
}

// Only images of exactly the rectangle's size with three colour components
// decoded to RGB (or to the frame's layout, its four bytes a pixel) are
// drawn.
void checkImage(const plat::Rect& r, int width, int height, int colourSpace, int components,
                int expectedSpace = JCS_RGB, int expectedComponents = 3) {
  if (width != r.width() || height != r.height() || colourSpace != expectedSpace ||
      components != expectedComponents)
    throw ProtocolError("bad jpeg header %dx%d colorspace %d components %d", width, height,
                        colourSpace, components);
}

// The library's output layout that is pf's own memory layout: four bytes a
// pixel, 8-bit colour channels each in a byte of its own. The library sets
// the fourth byte to 255, as a translation does for an 8-bit alpha there;
// without alpha a translation leaves it 0, and *padMask clears it. JCS_RGB
// when pf is no such layout.
J_COLOR_SPACE directLayout(const PixelFormat& pf, uint32_t* padMask) {
#ifdef JCS_EXTENSIONS
  if (!pf.trueColour || pf.bpp != 32 || pf.redMax != 255 || pf.greenMax != 255 ||
      pf.blueMax != 255 || !pixel::channelsOnByteBoundaries(pf))
    return JCS_RGB;
  const int r = pixel::byteIndex(pf, pf.redShift);
  const int g = pixel::byteIndex(pf, pf.greenShift);
  const int b = pixel::byteIndex(pf, pf.blueShift);
  const int pad = 6 - r - g - b;
  J_COLOR_SPACE space;
  if (r == 0 && g == 1 && b == 2)
    space = JCS_EXT_RGBX;
  else if (r == 2 && g == 1 && b == 0)
    space = JCS_EXT_BGRX;
  else if (r == 3 && g == 2 && b == 1)
    space = JCS_EXT_XBGR;
  else if (r == 1 && g == 2 && b == 3)
    space = JCS_EXT_XRGB;
  else
    return JCS_RGB;
  uint8_t keep[4] = {255, 255, 255, 255};
  if (pf.alphaMax == 0)
    keep[pad] = 0;
  else if (pf.alphaMax != 255 || pixel::byteIndex(pf, pf.alphaShift) != pad)
    return JCS_RGB;
  memcpy(padMask, keep, 4);
  return space;
#else
  (void)pf;
  (void)padMask;
  return JCS_RGB;
#endif
}

// Copies a decoded row to `dest` keeping only padMask's bytes of each pixel
// (see directLayout); dest may be the row itself.
void copyMasked(const uint8_t* row, uint8_t* dest, int width, uint32_t padMask) {
  for (int x = 0; x < width; x++, row += 4, dest += 4) {
    uint32_t v;
    memcpy(&v, row, 4);
    v &= padMask;
    memcpy(dest, &v, 4);
  }
}

#if defined(__x86_64__)
// The stores are aligned, in place too: a store across two cache lines
// costs two.
__attribute__((target("avx2"))) void copyMaskedAvx2(const uint8_t* row, uint8_t* dest, int width,
                                                    uint32_t padMask) {
  const __m256i mask = _mm256_set1_epi32(static_cast<int>(padMask));
  int x = 0;
  if (reinterpret_cast<uintptr_t>(dest) % 4 == 0) {
    x = std::min<int>(width, (32 - reinterpret_cast<uintptr_t>(dest) % 32) % 32 / 4);
    copyMasked(row, dest, x, padMask);
    row += 4 * x;
    dest += 4 * x;
    for (; x + 8 <= width; x += 8, row += 32, dest += 32)
      _mm256_store_si256(
          reinterpret_cast<__m256i*>(dest),
          _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)), mask));
  } else {
    for (; x + 8 <= width; x += 8, row += 32, dest += 32)
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(dest),
          _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)), mask));
  }
  copyMasked(row, dest, width - x, padMask);
}

__attribute__((target("avx2,avx512f"))) void copyMaskedAvx512(const uint8_t* row, uint8_t* dest,
                                                              int width, uint32_t padMask) {
  const __m512i mask = _mm512_set1_epi32(static_cast<int>(padMask));
  int x = 0;
  if (reinterpret_cast<uintptr_t>(dest) % 4 == 0) {
    x = std::min<int>(width, (64 - reinterpret_cast<uintptr_t>(dest) % 64) % 64 / 4);
    copyMasked(row, dest, x, padMask);
    row += 4 * x;
    dest += 4 * x;
    for (; x + 16 <= width; x += 16, row += 64, dest += 64)
      _mm512_store_si512(dest, _mm512_and_si512(_mm512_loadu_si512(row), mask));
  } else {
    for (; x + 16 <= width; x += 16, row += 64, dest += 64)
      _mm512_storeu_si512(dest, _mm512_and_si512(_mm512_loadu_si512(row), mask));
  }
  copyMasked(row, dest, width - x, padMask);
}

// From a row of our own into a frame's row on a cache line boundary, past
// the cache as the library writes such rows: a frame is larger than the
// cache, and ordinary stores would read every line in before writing it.
__attribute__((target("avx2,avx512f"))) void copyMaskedApartAvx512(const uint8_t* row,
                                                                   uint8_t* dest, int width,
                                                                   uint32_t padMask) {
  if (reinterpret_cast<uintptr_t>(dest) % 64 != 0)
    return copyMaskedAvx512(row, dest, width, padMask);
  const __m512i mask = _mm512_set1_epi32(static_cast<int>(padMask));
  int x = 0;
  for (; x + 16 <= width; x += 16, row += 64, dest += 64)
    _mm512_stream_si512(reinterpret_cast<__m512i*>(dest),
                        _mm512_and_si512(_mm512_loadu_si512(row), mask));
  // Ordered before the frame is unlocked and read.
  _mm_sfence();
  copyMasked(row, dest, width - x, padMask);
}
#endif

using CopyMaskedFn = void (*)(const uint8_t*, uint8_t*, int, uint32_t);

CopyMaskedFn chooseCopyMasked() {
#if defined(__x86_64__)
  switch (activeSimdLevel()) {
    case SimdLevel::kAvx512Vnni:
    case SimdLevel::kAvx512:
      return copyMaskedAvx512;
    case SimdLevel::kAvx2:
      return copyMaskedAvx2;
    default:
      break;
  }
#endif
  return copyMasked;
}

CopyMaskedFn chooseCopyMaskedApart() {
#if defined(__x86_64__)
  if (activeSimdLevel() >= SimdLevel::kAvx512) return copyMaskedApartAvx512;
#endif
  return chooseCopyMasked();
}

std::string jpegText(const char* libraryMessage) {
  return std::string("JPEG error: ") + libraryMessage;
}

JpegDecoder::Progress stalled(int result) {
  return result < 0 ? JpegDecoder::kNoInput : JpegDecoder::kSuspended;
}

}  // namespace

JpegException::JpegException(const char* libraryMessage)
    : plat::Exception(jpegText(libraryMessage).c_str()) {}

const PixelFormat& jpegPixelFormat() {
  static const PixelFormat format(24, 24, false, true, 255, 255, 255, 0, 8, 16);
  return format;
}

JpegDecoder::JpegDecoder() : lib_(new Library) {
  Library* lib = lib_.get();
  lib->src.next_input_byte = nullptr;
  lib->src.bytes_in_buffer = 0;
  lib->src.init_source = initSource;
  lib->src.fill_input_buffer = fillInputBuffer;
  lib->src.skip_input_data = skipInputData;
  lib->src.resync_to_restart = jpeg_resync_to_restart;
  lib->src.term_source = termSource;

  lib->cinfo.err = jpeg_std_error(&lib->err.pub);
  lib->err.pub.error_exit = errorExit;
  lib->err.pub.output_message = outputMessage;
  lib->err.recovery = nullptr;
  lib->err.message[0] = '\0';
  if (!guardedCreate(lib)) throw JpegException(lib->err.message);
  lib->cinfo.client_data = lib;
  lib->cinfo.src = &lib->src;
  lib->cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
}

JpegDecoder::~JpegDecoder() {
  jpeg_destroy_decompress(&lib_->cinfo);
}

Decoder* JpegDecoder::create(DecoderContext*) {
  return new JpegDecoder();
}

bool JpegDecoder::readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                           const PixelFormat&) {
  Library* lib = lib_.get();
  if (step_ == kStartRect) {
    lib->suspended = true;  // nothing handed over yet: wait for a first byte
    lib->handedEnd = is->pos();
    lib->pendingSkip = 0;
    lib->carrying = false;
    lib->tailLength = 0;
    lib->carry.clear();
    lib->direct = false;
    step_ = kReadHeader;
  }
  try {
    for (;;) {
      switch (runSteps(r, is, handler)) {
        case kDone:
          step_ = kStartRect;
          return true;
        case kNoInput:
          return false;
        case kSuspended:
          break;
      }
    }
  } catch (...) {
    restart();
    throw;
  }
}

JpegDecoder::Progress JpegDecoder::runSteps(const plat::Rect& r, rdr::InStream* is,
                                            RenderingHandler* handler) {
  Library* lib = lib_.get();
  jpeg_decompress_struct* cinfo = &lib->cinfo;
  // Returns the library's answer, 0 when it ran out of input, or -1 when
  // there is no input to give it.
  auto call = [&](Call c) {
    if (!feed(is, lib->suspended)) return -1;
    int result = guardedCall(lib, c);
    if (result < 0) throw JpegException(lib->err.message);
    lib->suspended = result == 0;
    settle(is);
    return result;
  };
  for (;;) {
    switch (step_) {
      case kStartRect:
      case kReadHeader:
        if (int result = call(kCallReadHeader); result <= 0) return stalled(result);
        // Before the library sizes anything from the header.
        checkImage(r, cinfo->image_width, cinfo->image_height, cinfo->out_color_space,
                   cinfo->num_components);
        cinfo->dct_method = JDCT_IFAST;
        // Rows in the frame's own layout when it can lend its memory.
        if (const PixelFormat* frame = handler->directFormat(r)) {
          const J_COLOR_SPACE space = directLayout(*frame, &lib->padMask);
          if (space != JCS_RGB) {
            cinfo->out_color_space = space;
            lib->direct = true;
            lib->directFormat = *frame;
            lib->copyMasked = chooseCopyMasked();
            lib->copyMaskedApart = chooseCopyMaskedApart();
            // The library picks its vectors from the processor alone.
            lib->bypassAlignment = supportedSimdLevel() >= SimdLevel::kAvx2 ? 32 : 16;
          }
        }
        lib->row.resize(static_cast<size_t>(r.width()) * (lib->direct ? 4 : 3) + 128);
        lib->rowStart =
            lib->row.data() + 4 + (64 - reinterpret_cast<uintptr_t>(lib->row.data()) % 64) % 64;
        step_ = kStartDecompress;
        break;
      case kStartDecompress:
        if (int result = call(kCallStartDecompress); result <= 0) return stalled(result);
        checkImage(r, cinfo->output_width, cinfo->output_height, cinfo->out_color_space,
                   cinfo->output_components, lib->direct ? cinfo->out_color_space : JCS_RGB,
                   lib->direct ? 4 : 3);
        step_ = kReadScanlines;
        break;
      case kReadScanlines:
        while (cinfo->output_scanline < cinfo->output_height) {
          const int line = static_cast<int>(cinfo->output_scanline);
          const plat::Rect row(r.tl.x, r.tl.y + line, r.br.x, r.tl.y + line + 1);
          if (!lib->direct) {
            lib->target = lib->rowStart;
            if (int result = call(kCallReadScanline); result <= 0) return stalled(result);
            handler->imageRect(row, lib->rowStart, &jpegPixelFormat());
            continue;
          }
          int stride = 0;
          uint8_t* memory = handler->lockDirect(row, lib->directFormat, &stride);
          // An aligned row the library would write past the cache: the pad
          // is cleared on the way from a row of our own instead.
          const bool masked = lib->padMask != 0xffffffffu;
          const bool copied =
              !memory ||
              (masked && reinterpret_cast<uintptr_t>(memory) % lib->bypassAlignment == 0);
          lib->target = copied ? lib->rowStart : memory;
          int result;
          try {
            result = call(kCallReadScanline);
          } catch (...) {
            if (memory) handler->unlockDirect(row, memory, false);
            throw;
          }
          if (result > 0 && masked) {
            if (copied && memory)
              lib->copyMaskedApart(lib->target, memory, r.width(), lib->padMask);
            else
              lib->copyMasked(lib->target, memory ? memory : lib->target, r.width(), lib->padMask);
          }
          if (memory) {
            handler->unlockDirect(row, memory, result > 0);
          } else if (result > 0) {
            handler->imageRect(row, lib->rowStart, &lib->directFormat);
          }
          if (result <= 0) return stalled(result);
        }
        step_ = kFinishDecompress;
        break;
      case kFinishDecompress:
        if (int result = call(kCallFinishDecompress); result <= 0) return stalled(result);
        // The library stops reading at the end-of-image marker, so nothing
        // after the image can have been carried.
        if (lib->carrying) throw ProtocolError("JPEG image overlaps the data after it");
        return kDone;
    }
  }
}

// Makes the stream's cursor the library's resume point and commits
// everything before it. What the library was handed is stale afterwards:
// every call is fed afresh.
void JpegDecoder::settle(rdr::InStream* is) {
  Library* lib = lib_.get();
  const uint8_t* resume = lib->src.next_input_byte;
  if (!lib->carrying) {
    is->advanceTo(resume);
    is->setCheckpoint();
    return;
  }
  const size_t offset = static_cast<size_t>(resume - lib->carry.data());
  if (offset >= lib->tailLength) {
    // Past the carried bytes: back to reading the stream in place.
    is->advanceTo(is->cursor() + (offset - lib->tailLength));
    is->setCheckpoint();
    lib->carrying = false;
    lib->tailLength = 0;
    lib->carry.clear();
    return;
  }
  lib->carry.erase(lib->carry.begin(), lib->carry.begin() + offset);
  lib->tailLength -= offset;
  lib->carry.resize(lib->tailLength);
}

// Hands the library what it reads next. With needMore (it ran out last
// time) that includes at least one byte it has not seen; false, all
// progress kept, when none has arrived.
bool JpegDecoder::feed(rdr::InStream* is, bool needMore) {
  Library* lib = lib_.get();
  while (lib->pendingSkip > 0) {
    if (is->avail() == 0 && !is->check(false, 1)) return false;
    const size_t n = std::min(is->avail(), static_cast<size_t>(lib->pendingSkip));
    is->advanceTo(is->cursor() + n);
    is->setCheckpoint();
    lib->pendingSkip -= static_cast<int64_t>(n);
  }

  // Bytes needed in the stream's window, from its cursor (the checkpoint).
  size_t need = 0;
  for (;;) {
    const int64_t seen = std::max<int64_t>(lib->handedEnd - is->pos(), 0);
    need = needMore ? static_cast<size_t>(seen) + 1 : 0;
    if (is->avail() >= need) break;
    if (!is->check(false, need)) return false;
    if (is->avail() >= need) break;
    // The window ends before the bytes the library must see again plus new
    // ones (a frame ends, or the buffer is full): move what it holds, all
    // seen by the library already, into the carry and read on.
    const size_t n = is->avail();
    if (lib->tailLength + n > kMaxCarriedBytes)
      throw ProtocolError("JPEG marker or data unit too long");
    if (!lib->carrying) {
      lib->carrying = true;
      lib->tailLength = 0;
      lib->carry.clear();
    }
    lib->carry.insert(lib->carry.end(), is->cursor(), is->end());
    lib->tailLength += n;
    is->advanceTo(is->end());
    is->setCheckpoint();
  }

  if (lib->carrying) {
    const size_t peek = std::min(is->avail(), std::max({need, kCarryPeek, lib->tailLength}));
    lib->carry.insert(lib->carry.end(), is->cursor(), is->cursor() + peek);
    lib->src.next_input_byte = lib->carry.data();
    lib->src.bytes_in_buffer = lib->carry.size();
    lib->handedEnd = is->pos() + static_cast<int64_t>(peek);
  } else {
    lib->src.next_input_byte = is->cursor();
    lib->src.bytes_in_buffer = is->avail();
    lib->handedEnd = is->pos() + static_cast<int64_t>(is->avail());
  }
  return true;
}

void JpegDecoder::restart() {
  Library* lib = lib_.get();
  jpeg_abort_decompress(&lib->cinfo);
  lib->src.next_input_byte = nullptr;
  lib->src.bytes_in_buffer = 0;
  lib->carrying = false;
  lib->tailLength = 0;
  lib->carry.clear();
  lib->pendingSkip = 0;
  step_ = kStartRect;
}

}  // namespace rfb
