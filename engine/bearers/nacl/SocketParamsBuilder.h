// nacl::SocketParamsBuilder: reads one connection's socket parameters (kind,
// host, port) from its command string through a field parser. Nothing it
// reads is an error: missing or malformed fields leave the empty values
// (kind 0, empty host, port 0), which the connect then uses as they are.
//
// The parser is not owned and must outlive the builder. One thread.
#ifndef NACL_SOCKETPARAMSBUILDER_H
#define NACL_SOCKETPARAMSBUILDER_H

#include <cstdint>
#include <string>

#include "bearers/nacl/ICommandStringParser.h"
#include "bearers/nacl/SocketParams.h"
#include "common/Uncopyable.h"

namespace nacl {

class SocketParamsBuilder : public qov::Uncopyable {
 public:
  explicit SocketParamsBuilder(ICommandStringParser& parser) : parser_(parser) {}

  // Kind 1 (TCP) when "t" is exactly "NACL_TCP"; host the base64-decoded
  // bytes of "a"; port the number in "p" when it is 0 to 65535, else 0.
  SocketParams build();

  // The signed decimal number at the start of `text` (leading white space
  // skipped, reading stops at the first character that cannot continue it);
  // 0 when there is none or it does not fit in 64 bits.
  static std::int64_t toNumber(const std::string& text);

 private:
  ICommandStringParser& parser_;
};

}  // namespace nacl

#endif  // NACL_SOCKETPARAMSBUILDER_H
