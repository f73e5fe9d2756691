/*
 * Validates state values against flag tables sized to each enum. A value is valid only when it
 * lies within its table's range and its flag is set. Read and write states share one table.
 */
#include "bearers/nacl/ConnectionState.h"

#include <cstddef>

namespace nacl {

namespace {

const bool kValidConnectionStates[] = {true, true, true, true};
const bool kValidTransferStates[] = {true, true};

template <std::size_t N>
bool inTable(const bool (&table)[N], std::int32_t value) {
  // The sign test runs first, so a negative value is rejected before the cast turns it into a huge
  // index; e.g. -1 fails, and 4 fails against the four-entry connection table.
  return value >= 0 && static_cast<std::size_t>(value) < N && table[value];
}

}  // namespace

bool isValidConnectionState(std::int32_t state) {
  return inTable(kValidConnectionStates, state);
}

bool isValidReadState(std::int32_t state) {
  return inTable(kValidTransferStates, state);
}

bool isValidWriteState(std::int32_t state) {
  return inTable(kValidTransferStates, state);
}

}  // namespace nacl
