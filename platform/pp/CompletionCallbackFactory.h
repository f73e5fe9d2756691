// Makes completion callbacks that call a method of one object, and drops
// every one of them still outstanding when told to (CancelAll) or when the
// factory goes: a completion that arrives for a gone object finds nothing
// and does nothing. An owner keeps its factory as a member, so the callbacks
// it made die with it.
//
// With ThreadSafeThreadTraits (the only traits here) the factory may make
// callbacks on any thread, and its destruction or CancelAll on one thread is
// safe against a callback run on another: a method runs with the factory's
// lock held, so the factory's destruction waits for it (a method may itself
// make callbacks, cancel, or destroy the factory). A callback runs at most
// once; one never run costs nothing once the factory has gone.
#ifndef PP_COMPLETIONCALLBACKFACTORY_H
#define PP_COMPLETIONCALLBACKFACTORY_H

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "pp/CompletionCallback.h"
#include "pp/Types.h"

namespace pp {

// Marks a factory whose bookkeeping is locked.
struct ThreadSafeThreadTraits {};

// What a factory shares with its outstanding callbacks: the object, or null
// once the factory has detached.
class CallbackFactoryBinding {
 public:
  explicit CallbackFactoryBinding(void* object) : object_(object) {}
  ~CallbackFactoryBinding();

  CallbackFactoryBinding(const CallbackFactoryBinding&) = delete;
  CallbackFactoryBinding& operator=(const CallbackFactoryBinding&) = delete;

  // A callback that runs `call` with the object and the result, unless
  // dropped first.
  static CompletionCallback make(const std::shared_ptr<CallbackFactoryBinding>& binding,
                                 std::function<void(void* object, std::int32_t result)> call,
                                 std::int32_t flags);
  // Drops every callback made so far; waits for one running.
  void dropAll();
  // Drops every callback and forgets the object for good.
  void detach();

 private:
  static void run(void* user_data, std::int32_t result);

  std::recursive_mutex mutex_;  // held while a method runs
  void* object_;
};

template <typename T, typename Traits = ThreadSafeThreadTraits>
class CompletionCallbackFactory {
 public:
  explicit CompletionCallbackFactory(T* object = nullptr)
      : binding_(std::make_shared<CallbackFactoryBinding>(object)), object_(object) {}
  // Drops every callback not yet run.
  ~CompletionCallbackFactory() { binding_->detach(); }

  CompletionCallbackFactory(const CompletionCallbackFactory&) = delete;
  CompletionCallbackFactory& operator=(const CompletionCallbackFactory&) = delete;

  T* GetObject() const { return object_; }

  // Drops every callback made so far; the factory goes on making new ones.
  void CancelAll() { binding_->dropAll(); }

  // A required callback that calls (object->*method)(result, args...).
  template <typename Method, typename... Args>
  CompletionCallback NewCallback(Method method, const Args&... args) {
    return make(PP_COMPLETIONCALLBACK_FLAG_NONE, method, args...);
  }
  // The same, optional: an operation that completes at once returns its
  // result instead of running it.
  template <typename Method, typename... Args>
  CompletionCallback NewOptionalCallback(Method method, const Args&... args) {
    return make(PP_COMPLETIONCALLBACK_FLAG_OPTIONAL, method, args...);
  }

 private:
  template <typename Method, typename... Args>
  CompletionCallback make(std::int32_t flags, Method method, const Args&... args) {
    return CallbackFactoryBinding::make(
        binding_,
        [method, args...](void* object, std::int32_t result) {
          (static_cast<T*>(object)->*method)(result, args...);
        },
        flags);
  }

  const std::shared_ptr<CallbackFactoryBinding> binding_;
  T* const object_;
};

}  // namespace pp

#endif  // PP_COMPLETIONCALLBACKFACTORY_H
