// Reads one field of a connection's command string through the bearer's
// supporting table.
#ifndef NACL_ICOMMANDSTRINGPARSER_H
#define NACL_ICOMMANDSTRINGPARSER_H

#include <cstdint>
#include <string>

namespace nacl {

class ICommandStringParser {
 public:
  ICommandStringParser() {}
  virtual ~ICommandStringParser() {}

  // The field's value as bytes: mode 0 the text unchanged, mode 1 its
  // base64-decoded bytes; empty when the field is absent or for any other
  // mode.
  virtual std::string getField(const char* name, std::int32_t mode) = 0;
};

}  // namespace nacl

#endif  // NACL_ICOMMANDSTRINGPARSER_H
