#include "rfb/protocol/CMsgReader.h"

#include <cstring>
#include <new>
#include <vector>

#include "plat/Exception.h"
#include "plat/LogSource.h"
#include "rdr/Exceptions.h"
#include "rdr/FramedInStream.h"
#include "rdr/InStream.h"
#include "rfb/EncodingNames.h"
#include "rfb/Exceptions.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/decoders/DecoderRegistry.h"
#include "rfb/pixels/CursorWithAlpha.h"
#include "rfb/pixels/CursorWithMask.h"
#include "rfb/pixels/Drawing.h"
#include "rfb/pixels/PixelAccess.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/RectBounds.h"
#include "rfb/pixels/TransTables.h"
#include "rfb/protocol/CMsgHandler.h"

namespace rfb {

namespace {

const plat::LogSource vlog("CMsgReader");

// Largest decoder buffer a rectangle may ask for: a full frame of the
// largest allowed size at 4 bytes a pixel would be far beyond what any
// decoder needs, since they work in tiles, rows or chunks.
const uint64_t kMaxImageBufBytes = 64u << 20;

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF.
bool isValidUtf8(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    uint32_t least;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

CMsgReader::CMsgReader(CMsgHandler* handler, rdr::InStream* is) : handler(handler), is(is) {}

CMsgReader::CMsgReader(CMsgHandler* handler, std::unique_ptr<rdr::InStream> owned)
    : ownedStream_(std::move(owned)), handler(handler), is(ownedStream_.get()) {}

CMsgReader::~CMsgReader() {
  for (auto& entry : decoders_) delete entry.second;
  delete[] imageBuf_;
}

void* CMsgReader::getImageBuf(int bytesPerPixel, int required, int requested, int* nPixels) {
  // Most requests, one per rectangle, ask for no more than the buffer holds
  // and no more than they need: answered here, without the stack frame the
  // rest needs.
  const bool held =
      !nPixels && bytesPerPixel > 0 && requested >= 0 && requested <= required &&
      static_cast<uint64_t>(required) * static_cast<uint64_t>(bytesPerPixel) <= imageBufBytes_;
  if (__builtin_expect(held, 1)) return imageBuf_;
  return sizeImageBuf(bytesPerPixel, required, requested, nPixels);
}

void* CMsgReader::sizeImageBuf(int bytesPerPixel, int required, int requested, int* nPixels) {
  if (bytesPerPixel <= 0 || required < 0 || requested < 0)
    throw ProtocolError("bad image buffer request: %d pixels of %d bytes", required, bytesPerPixel);
  uint64_t size = static_cast<uint64_t>(requested) * static_cast<uint64_t>(bytesPerPixel);
  if (size > static_cast<uint64_t>(kIdealImageBufBytes)) size = kIdealImageBufBytes;
  const uint64_t requiredBytes =
      static_cast<uint64_t>(required) * static_cast<uint64_t>(bytesPerPixel);
  if (size < requiredBytes) size = requiredBytes;
  if (size > kMaxImageBufBytes)
    throw ProtocolError("image buffer of %d pixels too large", required);
  if (size > imageBufBytes_) {
    const size_t words = static_cast<size_t>((size + 3) / 4);
    uint32_t* grown = new uint32_t[words];
    delete[] imageBuf_;
    imageBuf_ = grown;
    imageBufBytes_ = words * 4;
  }
  if (nPixels) *nPixels = static_cast<int>(imageBufBytes_ / static_cast<size_t>(bytesPerPixel));
  return imageBuf_;
}

bool CMsgReader::isVersion4OrLater() const {
  return handler->cp.isVersion4OrLater();
}

Decoder* CMsgReader::findDecoder(int encoding) {
  Decoder* decoder;
  auto found = decoders_.find(encoding);
  if (found != decoders_.end()) {
    decoder = found->second;
  } else {
    decoder = DecoderRegistry::createDecoder(encoding, this);
    if (!decoder) return nullptr;
    decoders_[encoding] = decoder;
  }
  lastEncoding_ = encoding;
  lastDecoder_ = decoder;
  return decoder;
}

void CMsgReader::serverCutText(const char* text, int length) {
  handler->serverCutText(text, length);
}

bool CMsgReader::runState() {
  if (!runStateUncommitted()) return false;
  is->setCheckpoint();
  return true;
}

void CMsgReader::checkDesktopSize(int width, int height) const {
  const ConnectionParameters& cp = handler->cp;
  if (width <= 0 || height <= 0 || width > cp.maxFbWidth || height > cp.maxFbHeight)
    throw ProtocolError("bad desktop size %dx%d", width, height);
}

void CMsgReader::serverInitRead(int width, int height, const PixelFormat& pf, const char* name) {
  handler->setDesktopSize(width, height);
  handler->setPixelFormat(pf);
  handler->setName(ConnectionParameters::fromServerString(name));
  handler->serverInit();
}

bool CMsgReader::readSetColourMapEntries() {
  is->skip(1);
  const int first = is->readU16();
  const int count = is->readU16();
  if (first >= 256 || first + count > 256)
    throw ProtocolError("SetColourMapEntries %d,%d out of range [0,255]", first, count);
  uint16_t rgb[256 * 3];
  for (int i = 0; i < count * 3; ++i) rgb[i] = is->readU16();
  const PixelFormat& pf = handler->cp.pixelFormat;
  const int entries = pf.trueColour ? 0 : 1 << pf.depth;
  if (!pf.trueColour && first < entries && first + count <= entries) {
    handler->colourMap.setColours(first, count, rgb);
    handler->setColourMapEntries(first, count);
  }
  return finished();
}

bool CMsgReader::readBell() {
  handler->bell();
  return finished();
}

bool CMsgReader::readServerCutText() {
  if (!cutTextActive_) {
    is->skip(3);
    const int32_t length = is->readS32();
    if (length < 0) throw ProtocolError("CutText too long");
    cutTextLength_ = length;
    cutTextActive_ = true;
    if (length > kMaxCutText) {
      cutTextSkipLeft_ = length;
      is->setCheckpoint();
    } else {
      textReader_.init(*is, length);
    }
  }

  if (cutTextSkipLeft_ > 0) {
    while (cutTextSkipLeft_ > 0) {
      if (is->avail() == 0 && !is->check(false, 1)) return false;
      size_t n = is->avail();
      if (static_cast<uint64_t>(n) > static_cast<uint64_t>(cutTextSkipLeft_))
        n = static_cast<size_t>(cutTextSkipLeft_);
      is->advanceTo(is->cursor() + n);
      cutTextSkipLeft_ -= static_cast<int64_t>(n);
      is->setCheckpoint();
    }
    vlog.status("ServerCutText of %d bytes ignored: longer than %d", cutTextLength_, kMaxCutText);
    cutTextActive_ = false;
    return finished();
  }

  const uint8_t* text = textReader_.read(*is);
  if (!text) return false;
  const int length = cutTextLength_;
  ConnectionParameters& cp = handler->cp;
  // The text is handed on as its own NUL-terminated copy: in place it would
  // lie in the stream's buffer, unterminated.
  std::vector<char> copy;
  std::pair<int, const char*> converted(0, "");
  bool valid = true;
  if (cp.isVersion41OrLater()) {
    valid = isValidUtf8(text, static_cast<size_t>(length));
    if (valid) {
      copy.assign(text, text + length);
      copy.push_back('\0');
      converted = std::make_pair(length, copy.data());
    }
  } else {
    converted = cp.serverTextToUtf8(length, reinterpret_cast<const char*>(text));
  }
  textReader_.reset(*is);
  cutTextActive_ = false;
  if (!valid) {
    vlog.error("ServerCutText of %d bytes dropped: not valid UTF-8", length);
    return finished();
  }
  serverCutText(converted.second, converted.first);
  return finished();
}

inline bool CMsgReader::decodeRect() {
  Decoder* decoder = getDecoder(rectEncoding_);
  if (!decoder) throw ProtocolError("unknown rect encoding %d", rectEncoding_);
  if (!decoder->readRect(rect_, is, handler, handler->cp.pixelFormat)) return false;
  handler->endRect(rect_, rectEncoding_);
  return finished();
}

bool CMsgReader::readRect() {
  // The pseudo-encodings, all negative.
  if (__builtin_expect(rectEncoding_ < 0, 0)) {
    const int width = rect_.width();
    const int height = rect_.height();
    if (rectEncoding_ == pseudoEncodingCursor) {
      checkCursorSize();
      return setState(&CMsgReader::readSetCursor);
    }
    if (rectEncoding_ == pseudoEncodingCursorWithAlpha) {
      checkCursorSize();
      return setState(&CMsgReader::readSetCursorWithAlpha);
    }
    if (rectEncoding_ == pseudoEncodingDesktopSize) {
      checkDesktopSize(width, height);
      handler->setDesktopSize(width, height);
      return finished();
    }
  }

  const ConnectionParameters& cp = handler->cp;
  checkRectInDesktop(rect_, cp.fbWidth, cp.fbHeight);
  if (__builtin_expect(rect_.isEmpty(), 0)) warnEmptyRect();

  // Begun once: an attempt that ran short may have gone back before the
  // header (see below), which is then read again.
  if (__builtin_expect(rectBegun_, 0))
    rectBegun_ = false;
  else
    handler->beginRect(rect_, rectEncoding_);
  if (rectEncoding_ == encodingCopyRect) return setState(&CMsgReader::readCopyRect);
  // The data is read at once, with no checkpoint of its own after the
  // header. A message whole in the window cannot run short (a read past its
  // end fails). Otherwise a shortage goes back to the last checkpoint: in
  // 3.x and in a 4.x message begun with one of its own, that lies right
  // after the header, or is set there now; in a 4.x message begun without
  // one, it lies before the message, which the 4.x reader then begins again
  // with the rectangle marked begun.
  setState(&CMsgReader::readRectData);
  if (framedIs_) {
    if (framedIs_->restOfMsgWhole()) {
      if (decodeRect()) return true;
      throw ProtocolError("rectangle data ends before its message");
    }
    if (!framedIs_->begunUncommitted()) is->setCheckpoint();
  }
  return decodeRect();
}

void CMsgReader::warnEmptyRect() const {
  plat::reportWarning(plat::ExceptionFmt("empty rectangle %dx%d at %d,%d, encoding %d",
                                         rect_.width(), rect_.height(), rect_.tl.x, rect_.tl.y,
                                         rectEncoding_));
}

bool CMsgReader::readCopyRect() {
  const int srcX = is->readU16();
  const int srcY = is->readU16();
  const ConnectionParameters& cp = handler->cp;
  checkCopySourceInDesktop(rect_, srcX, srcY, cp.fbWidth, cp.fbHeight);
  handler->copyRect(rect_, srcX, srcY);
  handler->endRect(rect_, encodingCopyRect);
  return finished();
}

bool CMsgReader::readRectData() {
  return decodeRect();
}

void CMsgReader::checkCursorSize() const {
  // Refused before anything is allocated for it: a cursor never needs to be
  // larger than the frame, nor than what the cursor classes hold.
  const ConnectionParameters& cp = handler->cp;
  const int maxWidth = cp.fbWidth < Cursor::kMaxSide ? cp.fbWidth : Cursor::kMaxSide;
  const int maxHeight = cp.fbHeight < Cursor::kMaxSide ? cp.fbHeight : Cursor::kMaxSide;
  if (rect_.width() > maxWidth || rect_.height() > maxHeight)
    throw ProtocolError("cursor too large: %dx%d exceeds %dx%d", rect_.width(), rect_.height(),
                        maxWidth, maxHeight);
}

bool CMsgReader::readSetCursor() {
  const int width = rect_.width();
  const int height = rect_.height();
  const plat::Rect cursorRect(-rect_.tl.x, -rect_.tl.y, width - rect_.tl.x, height - rect_.tl.y);
  if (!maskCursor_) {
    const PixelFormat& pf = handler->cp.pixelFormat;
    std::unique_ptr<CursorWithMask> cursor(new CursorWithMask(pf, &handler->colourMap));
    cursor->setRect(cursorRect);
    const int64_t pixelBytes = cursor->image().sizeBytes();
    cursorPixels_.init(*is, pixelBytes, cursor->image().getPixelsRW(cursorRect, nullptr), true);
    cursorMask_.init(*is, static_cast<int64_t>(cursor->maskBytes()), cursor->mask(), true);
    maskCursor_ = std::move(cursor);
  }
  if (!cursorPixels_.read(*is) || !cursorMask_.read(*is)) return false;
  cursorPixels_.reset(*is);
  cursorMask_.reset(*is);

  std::unique_ptr<CursorWithMask> cursor(std::move(maskCursor_));
  cursor->crop();
  if (cursor->getRect().isEmpty()) cursor.reset();
  handler->setCursor(cursor.release());
  return finished();
}

bool CMsgReader::readSetCursorWithAlpha() {
  if (!alphaCursor_) {
    rectEncoding_ = is->readS32();
    // Committed at once: the inner decoder may run out of input before its
    // own first checkpoint, and the next attempt starts after this number.
    is->setCheckpoint();
    if (!getDecoder(rectEncoding_)) throw ProtocolError("unknown rect encoding %d", rectEncoding_);
    const plat::Rect cursorRect(-rect_.tl.x, -rect_.tl.y, rect_.width() - rect_.tl.x,
                                rect_.height() - rect_.tl.y);
    std::unique_ptr<CursorWithAlpha> cursor(
        new CursorWithAlpha(PixelFormat::bigEndianRGBA32(), cursorRect));
    // Whatever the inner encoding leaves undrawn is transparent.
    const int64_t bytes = cursor->image().sizeBytes();
    if (bytes) memset(cursor->getPixels(cursorRect, nullptr), 0, static_cast<size_t>(bytes));
    alphaCursor_ = std::move(cursor);
  }
  Decoder* decoder = getDecoder(rectEncoding_);
  if (!decoder->readRect(alphaCursor_->getRect(), is, this, alphaCursor_->getPF())) return false;

  std::unique_ptr<CursorWithAlpha> cursor(std::move(alphaCursor_));
  cursor->crop();
  if (cursor->getRect().isEmpty()) cursor.reset();
  handler->setCursor(cursor.release());
  return finished();
}

void CMsgReader::fillRect(const plat::Rect& r, uint32_t pixel) {
  if (alphaCursor_) rfb::fillRect(alphaCursor_->image(), r, pixel);
}

void CMsgReader::imageRect(const plat::Rect& r, const void* pixels) {
  if (alphaCursor_) rfb::imageRect(alphaCursor_->image(), r, pixels);
}

void CMsgReader::imageRect(const plat::Rect& r, const void* pixels, const PixelFormat* pf) {
  if (!alphaCursor_) return;
  const PixelFormat& out = alphaCursor_->getPF();
  if (!pf || *pf == out) {
    rfb::imageRect(alphaCursor_->image(), r, pixels);
    return;
  }
  if (!pf->depthAndBppAreValid()) return;
  // Rows in another format (JPEG's RGB) are converted pixel by pixel
  // through their colours; only the part inside the cursor is looked at.
  const plat::Rect part = r.intersect(alphaCursor_->getRect());
  if (part.isEmpty()) return;
  const int inBytes = pf->bpp / 8;
  const size_t inStride = static_cast<size_t>(r.width()) * inBytes;
  std::vector<uint8_t> row(static_cast<size_t>(part.width()) * 4);
  for (int y = part.tl.y; y < part.br.y; ++y) {
    const uint8_t* in = static_cast<const uint8_t*>(pixels) +
                        static_cast<size_t>(y - r.tl.y) * inStride +
                        static_cast<size_t>(part.tl.x - r.tl.x) * inBytes;
    for (int x = 0; x < part.width(); ++x, in += inBytes) {
      const uint32_t v = pixelFromColour(
          out, nullptr, colourFromPixel(*pf, nullptr, pixel::loadAny(in, pf->bpp, pf->bigEndian)));
      for (int b = 0; b < 4; ++b)
        row[static_cast<size_t>(x) * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    rfb::imageRect(alphaCursor_->image(), plat::Rect(part.tl.x, y, part.br.x, y + 1), row.data());
  }
}

void CMsgReader::copyRect(const plat::Rect& r, int srcX, int srcY) {
  if (alphaCursor_) rfb::copyRect(alphaCursor_->image(), r, r.tl - plat::Point(srcX, srcY));
}

}  // namespace rfb
