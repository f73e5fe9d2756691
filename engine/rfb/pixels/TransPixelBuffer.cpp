#include "rfb/pixels/TransPixelBuffer.h"

#include "plat/Exception.h"
#include "rfb/pixels/TransTables.h"

namespace rfb {

namespace {

// Levels per channel of the cube for a colour-map output of `depth` bits:
// the largest n >= 2 whose cube fits the depth.
int cubeLevels(int depth) {
  int n = 2;
  while ((n + 1) * (n + 1) * (n + 1) <= (1 << depth)) n++;
  return n;
}

bool sameChannelMaxima(const PixelFormat& a, const PixelFormat& b) {
  return a.redMax == b.redMax && a.greenMax == b.greenMax && a.blueMax == b.blueMax;
}

// Colour-map pixels that lie in memory alike: one byte, three bytes (never
// swapped), or the same byte order.
bool sameIndexLayout(const PixelFormat& a, const PixelFormat& b) {
  return a.bpp == b.bpp && (a.bpp == 8 || a.bpp == 24 || a.bigEndian == b.bigEndian);
}

}  // namespace

TransPixelBuffer::TransPixelBuffer(bool economy)
    : economy_(economy),
      source_(nullptr),
      table_(nullptr),
      function_(nullptr),
      functionArgument_(nullptr),
      wholePixelTables_(false),
      cube_(nullptr),
      outputColourMap_(nullptr),
      cached_(nullptr),
      limitPF_(nullptr),
      buildPending_(true),
      translation_(kPassThrough) {}

TransPixelBuffer::~TransPixelBuffer() {
  delete cube_;
  delete cached_;
  delete limitPF_;
  delete[] table_;
}

void TransPixelBuffer::setPF(const PixelFormat& newPF) {
  if (newPF == pf) return;
  pf = newPF;
  // Detached, the tables still serve the old output: the next attach
  // rebuilds them whatever its format.
  if (source_)
    initTables();
  else
    buildPending_ = true;
}

void TransPixelBuffer::setSource(PixelBuffer* pb) {
  source_ = pb;
  if (!pb) {
    width_ = height_ = 0;
    origin = plat::Point();
    return;
  }
  width_ = pb->width();
  height_ = pb->height();
  origin = pb->getOrigin();
  if (buildPending_ || pb->getPF() != lastSourcePF_) {
    lastSourcePF_ = pb->getPF();
    initTables();
  }
}

void TransPixelBuffer::setColourMap(ColourMap* cm) {
  outputColourMap_ = cm;
  if (source_)
    initTables();
  else
    buildPending_ = true;
}

void TransPixelBuffer::setLimitFormat(const PixelFormat& limit) {
  if (!limit.trueColour) return;
  PixelFormat* copy = new PixelFormat(limit);
  delete limitPF_;
  limitPF_ = copy;
}

void TransPixelBuffer::updateColourMapEntries(int first, int count, ColourMapReceiver* receiver) {
  if (pf.trueColour || outputColourMap_) {
    // Without a source there is nothing to build for yet: the next attach
    // rebuilds, whatever its format.
    if (source_)
      initTables();
    else
      buildPending_ = true;
  }
  if (!pf.trueColour && receiver) {
    ColourMap* cm = getColourMap();
    if (count == 0) count = (cm ? cm->size() : 0) - first;
    receiver->setColourMapEntries(first, count, cm);
  }
}

void TransPixelBuffer::getImage(void* buf, const plat::Rect& r, int stride) const {
  if (r.isEmpty()) return;
  PLAT_ASSERT_MSG(source_ != nullptr && !buildPending_, "translating buffer read without tables");
  if (!function_) {
    source_->getImage(buf, r, stride);
    return;
  }
  int srcStride = 0;
  const uint8_t* src = source_->getPixelsR(r, &srcStride);
  function_(functionArgument_, source_->getPF(), src, srcStride, pf, buf,
            stride ? stride : r.width(), r.width(), r.height());
}

ColourMap* TransPixelBuffer::getColourMap() const {
  if (outputColourMap_) return outputColourMap_;
  if (cube_) return cube_;
  return source_ ? source_->getColourMap() : nullptr;
}

const uint8_t* TransPixelBuffer::getPixelsR(const plat::Rect& r, int* stride) const {
  if (!function_ && source_ && !buildPending_) return source_->getPixelsR(r, stride);
  if (!cached_) cached_ = new ManagedPixelBuffer();
  cached_->setPF(pf);
  cached_->setSize(r.width(), r.height());
  int cachedStride = 0;
  uint8_t* pixels = cached_->getPixelsRW(cached_->getRect(), &cachedStride);
  getImage(pixels, r, cachedStride);
  if (stride) *stride = cachedStride;
  return pixels;
}

void TransPixelBuffer::grabRegion(const Region& region) {
  if (source_) source_->grabRegion(region);
}

bool TransPixelBuffer::useEconomicTables(const PixelFormat&, const PixelFormat&) const {
  return economy_;
}

void TransPixelBuffer::initTables() {
  // Until this set-up completes, reads are refused rather than run a loop
  // over a table built for other formats.
  buildPending_ = true;
  const PixelFormat& inPF = source_->getPF();
  PLAT_ASSERT(inPF.depthAndBppAreValid());
  PLAT_ASSERT(pf.depthAndBppAreValid());
  economy_ = useEconomicTables(inPF, pf);
  delete cube_;
  cube_ = nullptr;

  const int in = transSizeIndex(inPF.bpp);
  const int out = transSizeIndex(pf.bpp);
  // Whole-pixel tables would have 2^24 or 2^32 entries above 16 bits.
  const bool channelTables = inPF.bpp > 16 || (inPF.bpp == 16 && economy_);
  TranslateFunction function = nullptr;
  Translation kind = kPassThrough;

  if (pf.trueColour) {
    if (inPF == pf && (!limitPF_ || limitPF_->depth >= pf.depth)) {
      kind = kPassThrough;
    } else if (!inPF.trueColour) {
      initSimpleTables(&table_, inPF, source_->getColourMap(), pf, nullptr, limitPF_);
      kind = inPF.bpp > 16 ? kIndex : kSimple;
    } else if (channelTables && !limitPF_ && sameChannelMaxima(inPF, pf)) {
      // Equal channel ranges make every channel table entry i << shift:
      // moving the bits gives the same pixels without a lookup.
      kind = kRGBShift;
    } else if (channelTables) {
      if (inPF.bpp == 16 && wholePixelTables_)
        initFoldedRGBTables(&table_, inPF, pf, limitPF_);
      else
        initRGBTables(&table_, inPF, pf, limitPF_);
      kind = kRGB;
    } else {
      initSimpleTables(&table_, inPF, nullptr, pf, nullptr, limitPF_);
      kind = kSimple;
    }
  } else if (!inPF.trueColour) {
    if (sameIndexLayout(inPF, pf) && !outputColourMap_) {
      kind = kPassThrough;
    } else {
      initSimpleTables(&table_, inPF, source_->getColourMap(), pf, getColourMap(), nullptr);
      kind = inPF.bpp > 16 ? kIndex : kSimple;
    }
  } else {
    const int n = cubeLevels(pf.depth);
    cube_ = new ColourCube(n, n, n);
    if (channelTables) {
      // Always through the cube table: OR-ing the channel entries of an
      // orthogonal map gives the right cell only for cubes of 2 or 4 levels.
      initRGBCubeTables(&table_, inPF, pf, getColourMap(), cube_, nullptr);
      kind = kRGBCube;
    } else {
      initSimpleTables(&table_, inPF, nullptr, pf, getColourMap(), nullptr);
      kind = kSimple;
    }
  }

  switch (kind) {
    case kPassThrough:
    case kRGBShift:
      delete[] table_;
      table_ = nullptr;
      if (kind == kRGBShift) function = transRGBShift[in - 1][out];
      break;
    case kSimple:
      function = transSimple[in][out];
      break;
    case kIndex:
      function = transIndex[in - 2][out];
      break;
    case kRGB:
      function = inPF.bpp == 16 && wholePixelTables_ ? transSimple[1][out] : transRGB[in - 1][out];
      break;
    case kRGBCube:
      function = transRGBCube[in - 1][out];
      break;
  }
  // A vector loop where one gives exactly these pixels.
  functionArgument_ = table_;
  const bool wholePixels = function == transSimple[0][3] || function == transSimple[1][3];
  if (wholePixels || kind == kRGBShift) {
    const TranslateFunction vector =
        chooseTransKernel(wholePixels ? TransKind::kSimpleTable : TransKind::kShift, inPF, pf,
                          table_, activeSimdLevel(), &kernelArgs_);
    if (vector) {
      function = vector;
      functionArgument_ = &kernelArgs_;
    }
  }
  function_ = function;
  translation_ = kind;
  buildPending_ = false;
}

}  // namespace rfb
