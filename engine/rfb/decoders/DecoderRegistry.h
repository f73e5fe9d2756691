// rfb::DecoderRegistry: the process-wide table from encoding number to the
// factory of its decoder, and the encodings a client offers from it. The
// one file that knows every decoder; the reader asks it for a decoder the
// first time an encoding arrives. Built on first use; changed only by
// start-up code and tests while no connection exists, read from any
// connection's thread after that.
#ifndef RFB_DECODERREGISTRY_H
#define RFB_DECODERREGISTRY_H

#include <map>
#include <vector>

namespace rfb {

class Decoder;
class DecoderContext;

class DecoderRegistry {
 public:
  typedef Decoder* (*Factory)(DecoderContext* context);
  typedef std::map<int, Factory> Registry;

  // A new decoder for the encoding (owned by the caller), or null when none
  // is registered (CopyRect and the pseudo-encodings have none).
  static Decoder* createDecoder(int encoding, DecoderContext* context);

  // Sets (or replaces) the factory of an encoding; a null factory removes it.
  // Only start-up code and tests call it, before any connection exists.
  static void registerDecoder(int encoding, Factory factory);

  // Replaces the whole registry and returns the previous one, so that tests
  // can offer a known set of encodings and restore the real one afterwards.
  // Only while no connection exists.
  static Registry replaceRegistry(Registry registry);

  // Appends the encodings offered to the server, in preference order:
  // preferred (when registered), CopyRect (when copyRect), the registered
  // encodings equivalent to preferred, then every other registered one.
  static void listEncodings(int preferred, bool copyRect, std::vector<int>& out);
};

}  // namespace rfb

#endif  // RFB_DECODERREGISTRY_H
