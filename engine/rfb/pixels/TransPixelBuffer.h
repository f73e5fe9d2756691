// rfb::TransPixelBuffer: a read-only pixel buffer that presents a source
// buffer in another pixel format (its own, set with setPF).
//
// Whenever the source's format, the output format or the output colour map
// changes, it picks one translate loop (TransFunctions.h), or a vector loop
// that gives the same pixels at the active SIMD level (TransKernels.h), and
// builds the table that loop reads (TransTables.h); reading pixels then
// runs the loop over the source's pixels. When no translation is needed every read passes
// straight through to the source. Successive sources of one format share
// the tables: attaching one costs a format comparison.
//
// Owns its table, colour cube, cached copy and limit format; never the
// source or the output colour map, which must outlive their use here. A
// source must keep its format while attached (attach it again after
// changing it). One thread at a time; no locks.
#ifndef RFB_TRANSPIXELBUFFER_H
#define RFB_TRANSPIXELBUFFER_H

#include <cstdint>

#include "rfb/pixels/ColourCube.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "rfb/pixels/PixelBuffer.h"
#include "rfb/pixels/TransFunctions.h"
#include "rfb/pixels/TransKernels.h"

namespace rfb {

class TransPixelBuffer : public PixelBuffer {
 public:
  // How pixels are currently translated.
  enum Translation {
    kPassThrough,  // formats match: reads go to the source
    kSimple,       // one table entry per input value
    kIndex,        // one table entry per index of a 24- or 32-bit colour map
    kRGB,          // channel tables combined by OR (for 16-bit inputs
                   // folded into one whole-pixel table on request)
    kRGBShift,     // channels moved into place, no table
    kRGBCube,      // channel tables summed into a cube table
  };

  // Told which colour-map entries the output shows have changed.
  class ColourMapReceiver {
   public:
    virtual ~ColourMapReceiver() {}
    virtual void setColourMapEntries(int first, int count, ColourMap* cm) = 0;
  };

  // Default output format, 0 x 0, no source, no tables. `economy` asks for
  // channel tables instead of a 65,536-entry table for 16-bit inputs.
  explicit TransPixelBuffer(bool economy = false);
  ~TransPixelBuffer() override;

  // Makes pf the output format; unless pf equals the current format,
  // rebuilds the tables now (source attached) or at the next attach.
  void setPF(const PixelFormat& pf);
  // Attaches pb (null detaches) and takes its size and origin. The tables
  // are rebuilt for the first source ever attached and whenever pb's format
  // differs from the one they were built for; detaching keeps them.
  void setSource(PixelBuffer* pb);
  PixelBuffer* getSource() const { return source_; }
  // The colour map of a colour-map output (null: the cube or the source's
  // map); rebuilds the tables now (source attached) or at the next attach.
  void setColourMap(ColourMap* cm);
  // Limits translated colours to the channel depths of a true-colour pf
  // (takes effect at the next rebuild); a colour-map pf is ignored. A limit
  // cannot be removed.
  void setLimitFormat(const PixelFormat& pf);
  // Whether channel tables for a 16-bit input are folded into one
  // 65,536-entry table: the same pixels at one lookup each, at the memory
  // cost economy saves. Off at construction; takes effect at the next
  // table set-up.
  void setWholePixelTables(bool on) { wholePixelTables_ = on; }
  // After the colours of the source's or the output's map have changed:
  // rebuilds the tables when the output is true colour or has a colour map
  // of its own (with no source attached, at the next attach). Then, for a
  // colour-map output, hands `receiver` (if any) first, count (0: the rest
  // of the map) and getColourMap().
  void updateColourMapEntries(int first, int count, ColourMapReceiver* receiver);

  // Translates r into buf, rows `stride` pixels apart (0: r's width).
  // Errors of the source (r outside it) pass out unchanged.
  void getImage(void* buf, const plat::Rect& r, int stride = 0) const override;
  // The output colour map if set, else the cube built for a colour-map
  // output, else the source's map.
  ColourMap* getColourMap() const override;
  // Pass-through: the source's own pixels. Otherwise r translated afresh
  // into a cached buffer, valid until the next call or destruction.
  const uint8_t* getPixelsR(const plat::Rect& r, int* stride) const override;
  void grabRegion(const Region& region) override;

  // Asked once per table set-up whether to use channel tables for 16-bit
  // inputs; the answer is kept as the economy flag. Answers the
  // constructor's flag.
  virtual bool useEconomicTables(const PixelFormat& input, const PixelFormat& output) const;

  Translation translation() const { return translation_; }
  // Whether a vector loop (TransKernels.h) stands in for the general one.
  bool usesVectorLoop() const { return function_ && functionArgument_ == &kernelArgs_; }

 private:
  void initTables();

  bool economy_;
  PixelBuffer* source_;           // not owned; null when detached
  PixelFormat lastSourcePF_;      // what the tables were built for
  uint8_t* table_;                // owned; null when none
  TranslateFunction function_;    // null: pass-through
  const void* functionArgument_;  // table_, or &kernelArgs_ for a vector loop
  TransKernelArgs kernelArgs_;    // the vector loop's, when one was chosen
  bool wholePixelTables_;
  ColourCube* cube_;                    // owned; colour-map output fed by true colour
  ColourMap* outputColourMap_;          // not owned
  mutable ManagedPixelBuffer* cached_;  // owned; made by the first getPixelsR that needs it
  PixelFormat* limitPF_;                // owned; null for no limit
  bool buildPending_;                   // rebuild at the next attach
  Translation translation_;
};

}  // namespace rfb

#endif  // RFB_TRANSPIXELBUFFER_H
