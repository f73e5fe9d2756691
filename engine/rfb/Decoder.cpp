/*
 * Keeps a process-wide table from encoding number to decoder factory. Lookups call the factory,
 * and registration and replacement edit the table.
 */
#include "rfb/Decoder.h"

#include <map>

#include "rfb/EncodingNames.h"
#include "rfb/HextileDecoder.h"
#include "rfb/JpegDecoder.h"
#include "rfb/JrleDecoder.h"
#include "rfb/RREDecoder.h"
#include "rfb/RawDecoder.h"
#include "rfb/TRLEDecoder.h"
#include "rfb/ZRLEDecoder.h"
#include "rfb/ZlibDecoder.h"

namespace rfb {

namespace {

Decoder* newTRLEDecoder(CMsgReader* reader) {
  return new TRLEDecoder(reader, 16);
}
Decoder* newZRLEDecoder(CMsgReader* reader) {
  return new ZRLEDecoder(reader, false, 64);
}

typedef Decoder::Registry Registry;

// Built on first use, so it is ready whatever the order of static
// initialisers; never destroyed while a connection may still ask for it.
Registry& registry() {
  // The table is allocated once, on first use, and never freed, and the function-local static
  // makes that creation happen only once.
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

Decoder* Decoder::createDecoder(int encoding, CMsgReader* reader) {
  const Registry& r = registry();
  auto found = r.find(encoding);
  // An unregistered encoding gives null rather than throwing.
  return found == r.end() ? nullptr : found->second(reader);
}

void Decoder::registerDecoder(int encoding, Factory factory) {
  // A null factory removes the entry instead of storing it.
  if (factory)
    registry()[encoding] = factory;
  else
    registry().erase(encoding);
}

Decoder::Registry Decoder::replaceRegistry(Registry replacement) {
  // After the swap, the argument holds the old table, which is returned to the caller.
  registry().swap(replacement);
  return replacement;
}

// The order is: preferred when registered, then 1 when copyRect is set, then encodings equivalent
// to preferred, then all others. Preferred is never listed twice, and each group follows the
// table's iteration order.
void Decoder::listEncodings(int preferred, bool copyRect, std::vector<int>& out) {
  const Registry& r = registry();
  if (r.count(preferred)) out.push_back(preferred);
  if (copyRect) out.push_back(1);
  for (const auto& entry : r)
    if (entry.first != preferred && encodingsEquivalent(entry.first, preferred))
      out.push_back(entry.first);
  for (const auto& entry : r)
    if (entry.first != preferred && !encodingsEquivalent(entry.first, preferred))
      out.push_back(entry.first);
}

}  // namespace rfb
