// A bound call of a member function: the member-function pointer and its
// argument values, stored by value when the call is made up, called later on
// any target reached through a (smart) pointer.
//
// Values are copied at binding (strings are copied, shared pointers keep
// their objects alive); a character pointer is stored as a std::string, so a
// call never reads a buffer that may have gone by the time it runs. At the
// call each stored value is passed as the member function's parameter needs:
// by constant reference, or converted (a stored 32-bit value to a 16-bit
// parameter). Virtual members dispatch through the target's own class.
//
// A value type: copy it freely. Calling does not change it, so it may be
// called several times.
#ifndef THREAD_TASK_SHAREDPTRFUNCTION_H
#define THREAD_TASK_SHAREDPTRFUNCTION_H

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace thread {

namespace detail {

// How a bound argument is kept: by value, character strings as std::string.
template <class T, class D = std::decay_t<T>>
using StoredArgument =
    std::conditional_t<std::is_same<D, const char*>::value || std::is_same<D, char*>::value,
                       std::string, D>;

}  // namespace detail

template <class M, class... Args>
class SharedPtrFunction {
 public:
  SharedPtrFunction(M member, Args... arguments)
      : mMember(member), mArguments(std::move(arguments)...) {}

  // Calls the member function on `*target` with the stored values.
  template <class P>
  decltype(auto) operator()(const P& target) const {
    return std::apply(
        [&](const Args&... arguments) -> decltype(auto) {
          return ((*target).*mMember)(arguments...);
        },
        mArguments);
  }

 private:
  M mMember;
  std::tuple<Args...> mArguments;
};

// Binds `member` to copies of `arguments`.
template <class M, class... Args>
SharedPtrFunction<M, detail::StoredArgument<Args>...> bindMember(M member, Args&&... arguments) {
  return SharedPtrFunction<M, detail::StoredArgument<Args>...>(
      member, detail::StoredArgument<Args>(std::forward<Args>(arguments))...);
}

}  // namespace thread

#endif  // THREAD_TASK_SHAREDPTRFUNCTION_H
