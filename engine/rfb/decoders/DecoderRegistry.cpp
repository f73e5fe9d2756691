/*
 * Keeps the process-wide map from encoding number to decoder factory, filled with the built-in
 * decoders on first use. Every public call goes through registry(), so the defaults exist before
 * any lookup, edit or swap.
 */
#include "rfb/decoders/DecoderRegistry.h"

#include <map>

#include "rfb/EncodingNames.h"
#include "rfb/decoders/HextileDecoder.h"
#include "rfb/decoders/JpegDecoder.h"
#include "rfb/decoders/JrleDecoder.h"
#include "rfb/decoders/RREDecoder.h"
#include "rfb/decoders/RawDecoder.h"
#include "rfb/decoders/TRLEDecoder.h"
#include "rfb/decoders/ZRLEDecoder.h"
#include "rfb/decoders/ZlibDecoder.h"

namespace rfb {

namespace {

Decoder* newTRLEDecoder(DecoderContext* context) {
  return new TRLEDecoder(context, 16);
}
Decoder* newZRLEDecoder(DecoderContext* context) {
  return new ZRLEDecoder(context, false, 64);
}

typedef DecoderRegistry::Registry Registry;

// Built on first use, so it is ready whatever the order of static
// initialisers; never destroyed while a connection may still ask for it.
Registry& registry() {
  // The map is allocated on the heap and never deleted, so it outlives static destructors; the
  // function-local static is initialised only once, even when threads race on the first call.
  static Registry* const instance = [] {
    Registry* r = new Registry;
    (*r)[encodingRaw] = RawDecoder::create;
    (*r)[encodingRRE] = RREDecoder::create;
    (*r)[encodingHextile] = HextileDecoder::create;
    (*r)[encodingZlib] = ZlibDecoder::create;
    (*r)[encodingJPEG] = JpegDecoder::create;
    (*r)[encodingJRLE] = JrleDecoder::create;
    (*r)[encodingZRLE] = newZRLEDecoder;
    (*r)[encodingTRLE] = newTRLEDecoder;
    return r;
  }();
  return *instance;
}

}  // namespace

Decoder* DecoderRegistry::createDecoder(int encoding, DecoderContext* context) {
  const Registry& r = registry();
  auto found = r.find(encoding);
  // Each call builds a fresh decoder; an unregistered encoding gives null without calling any
  // factory.
  return found == r.end() ? nullptr : found->second(context);
}

void DecoderRegistry::registerDecoder(int encoding, Factory factory) {
  if (factory)
    registry()[encoding] = factory;
  else
    registry().erase(encoding);
}

DecoderRegistry::Registry DecoderRegistry::replaceRegistry(Registry replacement) {
  // The swap leaves the old map in the by-value argument, which is then returned.
  registry().swap(replacement);
  return replacement;
}

void DecoderRegistry::listEncodings(int preferred, bool copyRect, std::vector<int>& out) {
  const Registry& r = registry();
  if (r.count(preferred)) out.push_back(preferred);
  // Example: preferred 16 and copyRect true, with the built-in map, give 16, 1, 22, then 0, 2, 5,
  // 6, 15, 21 in ascending map order.
  if (copyRect) out.push_back(1);
  for (const auto& entry : r)
    if (entry.first != preferred && encodingsEquivalent(entry.first, preferred))
      out.push_back(entry.first);
  for (const auto& entry : r)
    if (entry.first != preferred && !encodingsEquivalent(entry.first, preferred))
      out.push_back(entry.first);
}

}  // namespace rfb
