/*
 * Implements the TCP socket as a thin object over a shared State that holds the backend, the
 * connection phase and one pending slot for each of connect, read and write. Each operation checks
 * its resource, thread, callback, phase and arguments, then State::begin records the callback
 * under a fresh generation and gives the backend a completion that reaches the state only through
 * a weak reference. finish runs the callback only while that generation is current, and drop and
 * close bump it, so late answers are ignored. A registry keyed by instance lets DisconnectAllOf
 * close every socket an instance made, and globals set by the test hooks can withdraw the
 * interface, deny resources or swap the backend factory.
 */
#include "pp/TCPSocketPrivate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pp/Core.h"
#include "pp/MainLoop.h"
#include "pp/Module.h"
#include "pp/PosixTcpSocketBackend.h"
#include "pp/Resource.h"

namespace pp {

namespace {

// Set only by the test hooks and read at construction or in IsAvailable; each is a lone flag, so
// it needs no lock.
std::atomic<bool> gWithdrawn{false};
std::atomic<bool> gNoResource{false};

std::mutex gFactoryMutex;
TcpSocketBackendFactory gFactory;  // empty: the POSIX backend

// The factory is copied under the lock and run after the lock is released, so the lock is never
// held while a backend is built.
std::unique_ptr<TcpSocketBackend> makeBackend(MainLoop& loop) {
  TcpSocketBackendFactory factory;
  {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    factory = gFactory;
  }
  if (factory) return factory(loop);
  return std::unique_ptr<TcpSocketBackend>(new PosixTcpSocketBackend(loop));
}

// Host text reaches the resolver only when it is a plausible name: a page can
// hand over any bytes.
bool isAcceptableHost(const char* host) {
  if (host == nullptr) return false;
  // strnlen reads at most kMaxHostLength + 1 bytes, so a huge or unterminated host is never read
  // past byte 254 and still counts as too long.
  const std::size_t length = strnlen(host, TCPSocketPrivate::kMaxHostLength + 1);
  if (length == 0 || length > TCPSocketPrivate::kMaxHostLength) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    // Only bytes below 0x20 and DEL are refused; bytes from 0x80 up pass, so a non-ASCII name
    // still reaches the resolver.
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// The live sockets by the instance that made them, for the browser's side.
struct Made {
  std::mutex mutex;
  // Weak references: the registry never keeps a State alive, and an entry whose state is gone is
  // skipped when the instance is disconnected.
  std::multimap<PP_Instance, std::weak_ptr<void>> sockets;
};

Made& made() {
  static Made* const kMade = new Made;  // never destroyed: sockets may outlive statics
  return *kMade;
}

// Null when there is no module or the module has no core; IsAvailable and the constructor both
// read that as the interface being absent.
MainLoop* currentLoop() {
  Module* module = Module::Get();
  Core* core = module != nullptr ? module->core() : nullptr;
  return core != nullptr ? &core->getMainLoop() : nullptr;
}

}  // namespace

// What outlives the socket object while a completion is on its way: the
// backend and the pending callbacks. Completions reach it through weak
// references, so one that arrives after the socket has gone finds nothing.
struct TCPSocketPrivate::State : std::enable_shared_from_this<State> {
  // kKinds counts the operation kinds and sizes the pendings array.
  enum Kind { kConnect, kRead, kWrite, kKinds };
  enum Phase { kIdle, kConnecting, kConnected, kClosed };

  struct Pending {
    CompletionCallback callback;
    std::uint64_t generation = 0;  // tells a stale completion from the current one
    bool active = false;
  };

  State(MainLoop& mainLoop, std::unique_ptr<TcpSocketBackend> transport)
      : loop(mainLoop), backend(std::move(transport)) {}

  // Starts an operation of `kind` through `start`, which hands `done` to the
  // backend and returns its answer.
  template <typename Start>
  std::int32_t begin(Kind kind, const CompletionCallback& callback, Start start) {
    // The generation is raised before the backend is called, so a completion left over from any
    // earlier attempt of this kind no longer matches.
    Pending& pending = pendings[kind];
    pending.callback = callback;
    pending.active = true;
    const std::uint64_t generation = ++pending.generation;
    std::weak_ptr<State> weak = shared_from_this();
    TcpSocketBackend::Done done = [weak, kind, generation](std::int32_t result) {
      if (std::shared_ptr<State> state = weak.lock()) state->finish(kind, generation, result);
    };
    std::int32_t result;
    // If the backend throws, the slot is dropped so the stored callback never runs, and the
    // exception goes on to the caller.
    try {
      result = start(done);
    } catch (...) {
      drop(kind);
      throw;
    }
    if (result == PP_OK_COMPLETIONPENDING) return result;
    // An immediate answer with an optional callback: the slot is cleared, the phase is settled
    // here and the result goes back to the caller; the callback never runs.
    if (callback.IsOptional()) {
      drop(kind);
      settle(kind, result);
      return result;
    }
    // Any other immediate answer goes through done on a later turn of the loop, so the callback
    // never runs inside the call and finish still checks the generation. Example: a connect
    // refused at once returns PP_OK_COMPLETIONPENDING, and the callback later gets -205.
    loop.post([done](std::int32_t posted) { done(posted); }, result);
    return PP_OK_COMPLETIONPENDING;
  }

  void drop(Kind kind) {
    pendings[kind].active = false;
    // Bumping the generation turns every done already handed out for this kind into a no-op.
    ++pendings[kind].generation;
  }

  void settle(Kind kind, std::int32_t result) {
    // Only a connect in progress moves the phase: PP_OK to kConnected, and any failure back to
    // kIdle so Connect may be tried again. A close that came first leaves kClosed in place.
    if (kind == kConnect && phase == kConnecting) phase = result == PP_OK ? kConnected : kIdle;
  }

  // The backend's answer. The callback runs last: it may destroy the socket,
  // while this state lives on in the caller's reference.
  void finish(Kind kind, std::uint64_t generation, std::int32_t result) {
    Pending& pending = pendings[kind];
    // Ignores an answer for a slot already dropped or for an older attempt.
    if (!pending.active || pending.generation != generation) return;
    // The callback is copied and the slot cleared before it runs, so the callback may start
    // another operation of the same kind.
    const CompletionCallback callback = pending.callback;
    drop(kind);
    settle(kind, result);
    callback.Run(result);
  }

  // Disconnect and destruction: the backend stops moving bytes first, then
  // every pending callback gets PP_ERROR_ABORTED on a later turn of the loop.
  void close() {
    phase = kClosed;
    // close runs on Disconnect and again in the destructor; this flag keeps backend->close() to a
    // single call.
    if (!backendClosed) {
      backendClosed = true;
      backend->close();
    }
    // Each slot is dropped before its abort is posted, so a late backend answer finds it inactive,
    // and the abort never runs inside Disconnect or the destructor.
    for (int kind = 0; kind < kKinds; ++kind) {
      if (!pendings[kind].active) continue;
      const CompletionCallback callback = pendings[kind].callback;
      drop(static_cast<Kind>(kind));
      loop.post([callback](std::int32_t) { callback.Run(PP_ERROR_ABORTED); }, PP_ERROR_ABORTED);
    }
  }

  MainLoop& loop;
  // The backend lives as long as the state, which may outlast the socket object while a completion
  // holds it.
  const std::unique_ptr<TcpSocketBackend> backend;
  bool backendClosed = false;
  Phase phase = kIdle;
  Pending pendings[kKinds];
};

bool TCPSocketPrivate::IsAvailable() {
  return !gWithdrawn.load() && currentLoop() != nullptr;
}

TCPSocketPrivate::TCPSocketPrivate(const InstanceHandle& instance)
    : resource_(0), instance_(instance.pp_instance()) {
  // Each early return leaves resource_ 0 and state_ null, so every operation answers
  // PP_ERROR_BADRESOURCE.
  if (gWithdrawn.load()) return;
  MainLoop* loop = currentLoop();
  if (loop == nullptr) return;
  // The thread check follows the availability checks, so building a socket off the main thread
  // throws only when the interface exists.
  if (!loop->isLoopThread()) {
    throw std::logic_error("pp::TCPSocketPrivate: constructed off the main thread");
  }
  if (gNoResource.load()) return;
  const PP_Resource resource = takeResourceId();
  if (resource == 0) return;
  // state_ and resource_ are set together, so a socket with a resource always has a state.
  state_ = std::make_shared<State>(*loop, makeBackend(*loop));
  resource_ = resource;
  std::lock_guard<std::mutex> lock(made().mutex);
  made().sockets.emplace(instance_, state_);
}

TCPSocketPrivate::~TCPSocketPrivate() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(made().mutex);
    // An instance may own several sockets, so only the entry whose state is this one's is erased;
    // the loop stops right after the erase, before the iterator would be used again.
    const auto mine = made().sockets.equal_range(instance_);
    for (auto socket = mine.first; socket != mine.second; ++socket) {
      if (socket->second.lock() == state_) {
        made().sockets.erase(socket);
        break;
      }
    }
  }
  if (!state_->loop.isLoopThread()) {
    // Closing here would race the loop's reads into the caller's buffers.
    std::fprintf(stderr, "pp::TCPSocketPrivate: destroyed off the main thread\n");
    std::abort();
  }
  // The posted aborts hold copies of the callbacks, not the socket, so they run after it has gone.
  state_->close();
}

std::int32_t TCPSocketPrivate::Connect(const char* host, std::uint16_t port,
                                       const CompletionCallback& callback) {
  if (!state_) return PP_ERROR_BADRESOURCE;
  requireMainThread("Connect");
  // Checked before the phase, so a callback without a function is refused even on a closed socket.
  if (callback.pp_completion_callback().func == nullptr) return PP_ERROR_BLOCKS_MAIN_THREAD;
  switch (state_->phase) {
    case State::kConnecting:
      return PP_ERROR_INPROGRESS;
    case State::kConnected:
    case State::kClosed:
      return PP_ERROR_FAILED;
    case State::kIdle:
      break;
  }
  if (!isAcceptableHost(host)) return PP_ERROR_BADARGUMENT;
  // The host is copied into a std::string owned here; the lambda below captures by reference and
  // runs before begin returns.
  const std::string name(host);
  // kConnecting makes a second Connect answer PP_ERROR_INPROGRESS until settle moves the phase on.
  state_->phase = State::kConnecting;
  TcpSocketBackend& backend = *state_->backend;
  return state_->begin(State::kConnect, callback, [&](TcpSocketBackend::Done done) {
    return backend.connect(name, port, std::move(done));
  });
}

std::int32_t TCPSocketPrivate::Read(char* buffer, std::int32_t bytes_to_read,
                                    const CompletionCallback& callback) {
  if (!state_) return PP_ERROR_BADRESOURCE;
  requireMainThread("Read");
  if (callback.pp_completion_callback().func == nullptr) return PP_ERROR_BLOCKS_MAIN_THREAD;
  if (state_->phase != State::kConnected) return PP_ERROR_FAILED;
  // One read at a time; a write may be pending alongside it, since each kind has its own slot.
  if (state_->pendings[State::kRead].active) return PP_ERROR_INPROGRESS;
  if (buffer == nullptr || bytes_to_read <= 0) return PP_ERROR_BADARGUMENT;
  TcpSocketBackend& backend = *state_->backend;
  return state_->begin(State::kRead, callback, [&](TcpSocketBackend::Done done) {
    return backend.read(buffer, bytes_to_read, std::move(done));
  });
}

std::int32_t TCPSocketPrivate::Write(const char* buffer, std::int32_t bytes_to_write,
                                     const CompletionCallback& callback) {
  if (!state_) return PP_ERROR_BADRESOURCE;
  requireMainThread("Write");
  if (callback.pp_completion_callback().func == nullptr) return PP_ERROR_BLOCKS_MAIN_THREAD;
  if (state_->phase != State::kConnected) return PP_ERROR_FAILED;
  if (state_->pendings[State::kWrite].active) return PP_ERROR_INPROGRESS;
  if (buffer == nullptr || bytes_to_write <= 0) return PP_ERROR_BADARGUMENT;
  TcpSocketBackend& backend = *state_->backend;
  return state_->begin(State::kWrite, callback, [&](TcpSocketBackend::Done done) {
    return backend.write(buffer, bytes_to_write, std::move(done));
  });
}

void TCPSocketPrivate::Disconnect() {
  if (!state_) return;
  requireMainThread("Disconnect");
  // Allowed in any phase; a second call finds no active slots and the backend already closed.
  state_->close();
}

void TCPSocketPrivate::DisconnectAllOf(PP_Instance instance) {
  // States are gathered under the registry lock and closed after it is released, so the lock is
  // not held while backends close and callbacks are posted.
  std::vector<std::shared_ptr<State>> sockets;
  {
    std::lock_guard<std::mutex> lock(made().mutex);
    const auto theirs = made().sockets.equal_range(instance);
    for (auto socket = theirs.first; socket != theirs.second; ++socket) {
      // static_pointer_cast recovers the State from the type-erased weak pointer; expired entries
      // are skipped.
      if (auto state = std::static_pointer_cast<State>(socket->second.lock())) {
        sockets.push_back(std::move(state));
      }
    }
  }
  for (const std::shared_ptr<State>& state : sockets) {
    // The thread is checked for each state in turn, so sockets closed before a throw stay closed.
    if (!state->loop.isLoopThread()) {
      throw std::logic_error("pp::TCPSocketPrivate::DisconnectAllOf: not on the main thread");
    }
    state->close();
  }
}

void TCPSocketPrivate::setAvailableForTesting(bool available) {
  // Stores the opposite: available false sets gWithdrawn.
  gWithdrawn.store(!available);
}

void TCPSocketPrivate::setNoResourceForTesting(bool noResource) {
  gNoResource.store(noResource);
}

void TCPSocketPrivate::setBackendFactoryForTesting(TcpSocketBackendFactory factory) {
  std::lock_guard<std::mutex> lock(gFactoryMutex);
  gFactory = std::move(factory);
}

void TCPSocketPrivate::requireMainThread(const char* function) const {
  // Each caller has already returned on a null state_, so state_ is set here.
  if (!state_->loop.isLoopThread()) {
    throw std::logic_error(std::string("pp::TCPSocketPrivate::") + function +
                           ": not on the main thread");
  }
}

}  // namespace pp
