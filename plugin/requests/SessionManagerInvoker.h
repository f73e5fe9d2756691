// Invokers: each checks and converts the "args" array of one request into
// the arguments of one ISessionManager operation, calls it through a
// member-function pointer, and turns its value into the response's
// "result". One template serves every signature; the request table uses
// these instantiations:
//   SessionManagerInvokerVoid0Arg                        start, disconnect
//   SessionManagerInvokerVoid1Arg<bool | int | string>   setters, sendClipboardText
//   SessionManagerInvokerVoid2Arg<int, int>              sendCharacter
//   SessionManagerInvokerVoid2Arg<string, string>        setParameter
//   SessionManagerInvokerVoid2Arg<string, util::WipedString>  setCredentials
//   SessionManagerInvokerVoid3Arg<int, int, int>         sendMouseEvent, sendKeyEvent
//   SessionManagerInvoker0Arg<int | unsigned | bool | string | Json::Value>  getters
//   SessionManagerInvoker1Arg<int | string, int>         getProperty, getPropertyString
//
// The array must hold exactly the operation's number of arguments, and
// each element the exact type: an int is an integral number within the
// signed 32-bit range (3.0 counts), a bool only true or false, a string
// only a string. Otherwise nothing is called. Only the type tests run
// before a conversion, so no conversion ever throws.
#ifndef NACL_REQUESTS_SESSIONMANAGERINVOKER_H
#define NACL_REQUESTS_SESSIONMANAGERINVOKER_H

#include <json/value.h>

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "messages/JsonAccess.h"
#include "requests/ISessionManager.h"
#include "requests/InvokerResult.h"
#include "util/Uncopyable.h"
#include "util/WipedString.h"

namespace nacl {

class SessionManagerInvoker {
 public:
  virtual ~SessionManagerInvoker() = default;

  // Calls the operation on `manager` with `args` (a JSON array).
  virtual InvokerResult invoke(const std::shared_ptr<ISessionManager>& manager,
                               const Json::Value& args) = 0;
};

namespace invoker {

inline bool convert(const Json::Value& element, int* out) {
  if (!element.isInt()) return false;
  *out = element.asInt();
  return true;
}

inline bool convert(const Json::Value& element, bool* out) {
  if (!element.isBool()) return false;
  *out = element.asBool();
  return true;
}

inline bool convert(const Json::Value& element, std::string* out) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!stringChars(element, &begin, &end)) return false;
  out->assign(begin, end);
  return true;
}

// Straight from the value's characters: no plain copy of a secret.
inline bool convert(const Json::Value& element, util::WipedString* out) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!stringChars(element, &begin, &end)) return false;
  out->assign(begin, static_cast<size_t>(end - begin));
  return true;
}

inline Json::Value toJson(int value) {
  return Json::Value(value);
}
inline Json::Value toJson(unsigned int value) {
  return Json::Value(value);
}
inline Json::Value toJson(bool value) {
  return Json::Value(value);
}
inline Json::Value toJson(const std::string& value) {
  return Json::Value(value);
}
inline Json::Value toJson(const Json::Value& value) {
  return value;
}

// Scalars by value, the rest by const reference, as the operations take them.
template <typename T>
using Param = std::conditional_t<std::is_scalar<T>::value, T, const T&>;

}  // namespace invoker

template <typename Result, typename... Args>
class SessionManagerInvokerT : public SessionManagerInvoker, public util::Uncopyable {
 public:
  using Method = Result (ISessionManager::*)(invoker::Param<Args>...);

  static std::shared_ptr<SessionManagerInvoker> create(Method method) {
    return std::shared_ptr<SessionManagerInvoker>(new SessionManagerInvokerT(method));
  }

  InvokerResult invoke(const std::shared_ptr<ISessionManager>& manager,
                       const Json::Value& args) override {
    InvokerResult result;
    if (!manager || !args.isArray() || args.size() != sizeof...(Args)) return result;
    invokeWith(*manager, args, result, std::index_sequence_for<Args...>{});
    return result;
  }

 private:
  explicit SessionManagerInvokerT(Method method) : mMethod(method) {}

  template <size_t... I>
  void invokeWith(ISessionManager& manager, const Json::Value& args, InvokerResult& result,
                  std::index_sequence<I...>) {
    std::tuple<Args...> values;
    (void)args;
    (void)values;
    const bool converted =
        (true && ... &&
         invoker::convert(args[static_cast<Json::ArrayIndex>(I)], &std::get<I>(values)));
    if (!converted) return;
    result.called = true;
    if constexpr (std::is_void<Result>::value) {
      (manager.*mMethod)(std::get<I>(values)...);
    } else {
      result.value = invoker::toJson((manager.*mMethod)(std::get<I>(values)...));
      result.hasResult = true;
    }
  }

  const Method mMethod;
};

using SessionManagerInvokerVoid0Arg = SessionManagerInvokerT<void>;
template <typename A>
using SessionManagerInvokerVoid1Arg = SessionManagerInvokerT<void, A>;
template <typename A, typename B>
using SessionManagerInvokerVoid2Arg = SessionManagerInvokerT<void, A, B>;
template <typename A, typename B, typename C>
using SessionManagerInvokerVoid3Arg = SessionManagerInvokerT<void, A, B, C>;
template <typename R>
using SessionManagerInvoker0Arg = SessionManagerInvokerT<R>;
template <typename R, typename A>
using SessionManagerInvoker1Arg = SessionManagerInvokerT<R, A>;

}  // namespace nacl

#endif  // NACL_REQUESTS_SESSIONMANAGERINVOKER_H
