// nacl::CommandStringParser: reads the fields of one bearer connection's
// command string from the engine, through the bearer's supporting entries.
// Neither the bearer nor the connection context is owned; both must outlive
// the parser. Viewer thread (the supporting entry it calls is).
#ifndef NACL_COMMANDSTRINGPARSER_H
#define NACL_COMMANDSTRINGPARSER_H

#include <cstdint>
#include <string>

#include "bearers/frame/QovBearerImpl.h"
#include "bearers/nacl/ICommandStringParser.h"
#include "common/Uncopyable.h"

namespace nacl {

class CommandStringParser : public ICommandStringParser, public qov::Uncopyable {
 public:
  CommandStringParser(QovBearerImpl& bearer, void* connectionContext)
      : bearer_(bearer), connectionContext_(connectionContext) {}

  // Mode 0 the field's text (without its NUL), mode 1 its base64-decoded
  // bytes; empty for any other mode, an absent field or one that does not
  // decode. The engine's copy is freed in every case.
  std::string getField(const char* name, std::int32_t mode) override;

 private:
  QovBearerImpl& bearer_;
  void* const connectionContext_;
};

}  // namespace nacl

#endif  // NACL_COMMANDSTRINGPARSER_H
