// What one invoker call gave: whether "args" were accepted and the
// operation called, and the operation's value when it has one.
#ifndef NACL_REQUESTS_INVOKERRESULT_H
#define NACL_REQUESTS_INVOKERRESULT_H

#include <json/value.h>

namespace nacl {

struct InvokerResult {
  bool hasResult = false;
  Json::Value value;
  // False when the argument count or a type was wrong and nothing was called.
  bool called = false;
};

}  // namespace nacl

#endif  // NACL_REQUESTS_INVOKERRESULT_H
