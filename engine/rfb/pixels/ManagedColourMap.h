// rfb::ManagedColourMap: a colour map that owns an array of entries, as the
// message handler keeps the server's map (filled from SetColourMapEntries).
//
// Not copyable. No locks: viewer thread only.
#ifndef RFB_MANAGEDCOLOURMAP_H
#define RFB_MANAGEDCOLOURMAP_H

#include "rfb/pixels/ColourMap.h"

namespace rfb {

class ManagedColourMap : public ColourMapRW {
 public:
  // No entries.
  ManagedColourMap() {}
  ~ManagedColourMap() override;

  ManagedColourMap(const ManagedColourMap&) = delete;
  ManagedColourMap& operator=(const ManagedColourMap&) = delete;

  // Indices are compared as unsigned, so negative ones are out of range.
  void lookup(int index, Colour* out) const override;
  int size() const override { return static_cast<int>(count_); }
  void setColour(int index, const Colour& c) override;

  // Makes the map n entries of (0, 0, 0) unless it already has n; the old
  // contents are not kept. n <= 0 leaves no entries. Throws std::bad_alloc
  // (map unchanged) when no memory can be had.
  void resize(int n);

 private:
  unsigned count_ = 0;
  Colour* entries_ = nullptr;  // count_ entries; null when count_ is 0
};

}  // namespace rfb

#endif  // RFB_MANAGEDCOLOURMAP_H
