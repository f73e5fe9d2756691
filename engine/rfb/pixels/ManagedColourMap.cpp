/*
 * Owns a heap array of colours. lookup and setColour ignore out-of-range indices, and resize
 * replaces the array instead of growing it.
 */
#include "rfb/pixels/ManagedColourMap.h"

namespace rfb {

ManagedColourMap::~ManagedColourMap() {
  delete[] entries_;
}

void ManagedColourMap::lookup(int index, Colour* out) const {
  if (static_cast<unsigned>(index) < count_) *out = entries_[index];
}

void ManagedColourMap::setColour(int index, const Colour& c) {
  if (static_cast<unsigned>(index) < count_) entries_[index] = c;
}

void ManagedColourMap::resize(int n) {
  const unsigned wanted = n > 0 ? static_cast<unsigned>(n) : 0;
  if (wanted == count_) return;
  // Allocating before the delete leaves the map unchanged if new throws.
  Colour* fresh = wanted ? new Colour[wanted] : nullptr;
  delete[] entries_;
  entries_ = fresh;
  count_ = wanted;
}

}  // namespace rfb
