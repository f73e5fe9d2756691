#include "pp/CompletionCallbackFactory.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace pp {

namespace {

// Outstanding callbacks by number. The number, not a pointer, is the
// callback's user data: a callback dropped meanwhile is simply not found, so
// nothing it refers to has to outlive the factory.
struct Pending {
  std::shared_ptr<CallbackFactoryBinding> binding;
  std::function<void(void*, std::int32_t)> call;
};

struct Registry {
  std::mutex mutex;
  std::uint64_t next = 1;
  std::unordered_map<std::uint64_t, Pending> pending;
  // The numbers outstanding per binding, to drop them together.
  std::unordered_map<const CallbackFactoryBinding*, std::vector<std::uint64_t>> byBinding;

  static Registry& get() {
    static Registry* registry = new Registry;  // callbacks may run while the process ends
    return *registry;
  }

  // Takes the binding's entries out; their destruction happens outside the lock.
  std::vector<Pending> takeAll(const CallbackFactoryBinding* binding) {
    std::vector<Pending> taken;
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = byBinding.find(binding);
    if (found == byBinding.end()) return taken;
    for (const std::uint64_t id : found->second) {
      const auto entry = pending.find(id);
      if (entry == pending.end()) continue;
      taken.push_back(std::move(entry->second));
      pending.erase(entry);
    }
    byBinding.erase(found);
    return taken;
  }
};

}  // namespace

CallbackFactoryBinding::~CallbackFactoryBinding() = default;

CompletionCallback CallbackFactoryBinding::make(
    const std::shared_ptr<CallbackFactoryBinding>& binding,
    std::function<void(void* object, std::int32_t result)> call, std::int32_t flags) {
  Registry& registry = Registry::get();
  std::uint64_t id;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    id = registry.next++;
    registry.pending.emplace(id, Pending{binding, std::move(call)});
    std::vector<std::uint64_t>& ids = registry.byBinding[binding.get()];
    // Numbers already run leave stale entries; sweep them before the list grows.
    if (ids.size() >= 64 && ids.size() == ids.capacity()) {
      std::vector<std::uint64_t> live;
      for (const std::uint64_t old : ids) {
        if (registry.pending.count(old) != 0) live.push_back(old);
      }
      ids.swap(live);
    }
    ids.push_back(id);
  }
  return CompletionCallback(&CallbackFactoryBinding::run,
                            reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)), flags);
}

void CallbackFactoryBinding::run(void* user_data, std::int32_t result) {
  const std::uint64_t id = reinterpret_cast<std::uintptr_t>(user_data);
  Pending entry;
  {
    Registry& registry = Registry::get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.pending.find(id);
    if (found == registry.pending.end()) return;  // dropped, or run already
    entry = std::move(found->second);
    registry.pending.erase(found);
  }
  CallbackFactoryBinding& binding = *entry.binding;
  std::lock_guard<std::recursive_mutex> lock(binding.mutex_);
  if (binding.object_ != nullptr) entry.call(binding.object_, result);
}

void CallbackFactoryBinding::dropAll() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Registry::get().takeAll(this);
}

void CallbackFactoryBinding::detach() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  object_ = nullptr;
  Registry::get().takeAll(this);
}

}  // namespace pp
