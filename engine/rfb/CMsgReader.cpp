#include "rfb/CMsgReader.h"

#include <cstdint>
#include <new>

#include "rfb/CMsgHandler.h"
#include "rfb/Decoder.h"
#include "rfb/Exceptions.h"

namespace rfb {

namespace {
// Largest decoder buffer a rectangle may ask for: a full frame of the
// largest allowed size at 4 bytes a pixel would be far beyond what any
// decoder needs, since they work in tiles, rows or chunks.
const uint64_t kMaxImageBufBytes = 64u << 20;
}  // namespace

CMsgReader::CMsgReader(CMsgHandler* handler, rdr::InStream* is)
    : handler(handler), is(is), imageBuf_(nullptr), imageBufBytes_(0) {}

CMsgReader::~CMsgReader() {
  for (auto& entry : decoders_) delete entry.second;
  delete[] imageBuf_;
}

void* CMsgReader::getImageBuf(int bytesPerPixel, int required, int requested, int* nPixels) {
  if (bytesPerPixel <= 0 || required < 0 || requested < 0)
    throw ProtocolError("bad image buffer request: %d pixels of %d bytes", required, bytesPerPixel);
  uint64_t size = static_cast<uint64_t>(requested) * static_cast<uint64_t>(bytesPerPixel);
  if (size > static_cast<uint64_t>(kIdealImageBufBytes)) size = kIdealImageBufBytes;
  const uint64_t requiredBytes = static_cast<uint64_t>(required) * static_cast<uint64_t>(bytesPerPixel);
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

Decoder* CMsgReader::getDecoder(int encoding) {
  auto found = decoders_.find(encoding);
  if (found != decoders_.end()) return found->second;
  Decoder* decoder = Decoder::createDecoder(encoding, this);
  if (decoder) decoders_[encoding] = decoder;
  return decoder;
}

void CMsgReader::serverCutText(const char* text, int length) {
  handler->serverCutText(text, length);
}

}  // namespace rfb
