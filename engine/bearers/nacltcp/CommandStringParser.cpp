/*
 * Fetches one field through the bearer's supporting entry and copies it into a std::string before
 * the engine's allocation is freed.
 */
#include "bearers/nacltcp/CommandStringParser.h"

namespace nacl {

std::string CommandStringParser::getField(const char* name, std::int32_t mode) {
  std::string field;
  if (mode != 0 && mode != 1) return field;
  size_t length = 0;
  char* value = bearer_.getCommandStringField(connectionContext_, name, mode, &length);
  if (value == nullptr) return field;
  const QovBearerImpl::ScopedAllocation guard(&bearer_, value);
  // Assigning with the length keeps any NUL bytes inside decoded data.
  field.assign(value, length);
  return field;
}

}  // namespace nacl
