/*
 * Connects a TCP socket and reads and writes it through the main-thread loop. connect resolves the
 * name on a detached thread that posts its answer back through a shared Lookup. onResolved then
 * walks the addresses with tryNextAddress, one non-blocking socket at a time, watched by the loop
 * until onEvents sees the connect settle. After that, read and write only record a pending buffer
 * and callback and adjust the watch's interest. onEvents performs the recv or send and runs the
 * callbacks, and close undoes the lookup, watch and descriptor.
 */
#include "pp/PosixTcpSocketBackend.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "pp/Types.h"

namespace pp {

namespace {

// Guards only gResolver; connect copies it out, so a resolver set later does not touch a lookup
// already started.
std::mutex gResolverMutex;
PosixTcpSocketBackend::Resolver gResolver;  // empty: getaddrinfo
std::atomic<bool> gNoDelay{true};
std::atomic<int> gSendBuffer{0};
// Raised before a helper thread starts and lowered by that thread once its answer is posted or
// dropped, or at once when the thread cannot start.
std::atomic<int> gLookupsInFlight{0};

int resolveWithSystem(const std::string& host, std::uint16_t port,
                      std::vector<PosixTcpSocketBackend::Address>* out) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // The port is passed as its decimal string, so no service-name lookup is made.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  // A non-zero EAI_* code is returned as it is; resultForError later turns any lookup failure into
  // PP_ERROR_NAME_NOT_RESOLVED.
  const int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (error != 0) return error;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    // Entries that would not fit sockaddr_storage are skipped; each kept one is copied into a
    // zeroed Address.
    if (entry->ai_addr == nullptr || entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    PosixTcpSocketBackend::Address address;
    std::memset(&address, 0, sizeof address);
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    out->push_back(address);
  }
  freeaddrinfo(list);
  return 0;
}

}  // namespace

// Shared by the backend and its helper thread. The thread hands its answer to
// the loop only while `owner` is set; close clears it under the mutex, so no
// answer is posted once close has returned, and one already posted finds no
// owner.
struct PosixTcpSocketBackend::Lookup {
  // Guards owner and loop, which close clears while the helper thread or a posted call may read
  // them.
  std::mutex mutex;
  PosixTcpSocketBackend* owner;
  MainLoop* loop;
};

PosixTcpSocketBackend::PosixTcpSocketBackend(MainLoop& loop) : loop_(loop) {}

PosixTcpSocketBackend::~PosixTcpSocketBackend() {
  close();
}

std::int32_t PosixTcpSocketBackend::connect(const std::string& host, std::uint16_t port,
                                            Done done) {
  Resolver resolver;
  {
    std::lock_guard<std::mutex> lock(gResolverMutex);
    resolver = gResolver;
  }
  if (!resolver) resolver = resolveWithSystem;

  // Shared by the thread and the posted call, so it lives as long as they need it, even after the
  // backend is gone.
  auto lookup = std::make_shared<Lookup>();
  lookup->owner = this;
  lookup->loop = &loop_;
  ++gLookupsInFlight;
  try {
    std::thread([lookup, resolver, host, port] {
      std::vector<Address> addresses;
      const int error = resolver(host, port, &addresses);
      {
        std::lock_guard<std::mutex> lock(lookup->mutex);
        // A null loop means close already ran, so the answer is dropped. Posting under the mutex
        // keeps close from returning between this check and the post.
        if (lookup->loop != nullptr) {
          lookup->loop->post(
              [lookup, error, addresses](std::int32_t posted) mutable {
                // Read again on the loop thread, because close may have run after the answer was
                // posted.
                PosixTcpSocketBackend* owner;
                {
                  std::lock_guard<std::mutex> lock(lookup->mutex);
                  owner = lookup->owner;
                }
                // PP_ERROR_ABORTED: the loop is going, and the socket with it.
                if (owner != nullptr && posted != PP_ERROR_ABORTED) {
                  owner->onResolved(error, std::move(addresses));
                }
              },
              PP_OK);
        }
      }
      --gLookupsInFlight;
    }).detach();
  } catch (const std::system_error&) {
    // std::thread throws std::system_error when no thread can be started; the connect then fails
    // at once and done is never called.
    --gLookupsInFlight;
    return PP_ERROR_FAILED;
  }
  // The answer arrives only as a posted call in a later loop step, so setting these after the
  // thread starts is in time.
  lookup_ = std::move(lookup);
  connectDone_ = std::move(done);
  return PP_OK_COMPLETIONPENDING;
}

std::int32_t PosixTcpSocketBackend::read(char* buffer, std::int32_t bytes, Done done) {
  readBuffer_ = buffer;
  readBytes_ = bytes;
  readDone_ = std::move(done);
  // Does nothing until a socket watch exists; the pending read or write gets its interest when the
  // connect completes.
  updateInterest();
  return PP_OK_COMPLETIONPENDING;
}

std::int32_t PosixTcpSocketBackend::write(const char* buffer, std::int32_t bytes, Done done) {
  writeBuffer_ = buffer;
  writeBytes_ = bytes;
  writeDone_ = std::move(done);
  updateInterest();
  return PP_OK_COMPLETIONPENDING;
}

void PosixTcpSocketBackend::close() {
  // Cutting the lookup loose first keeps the helper thread from posting and makes an answer
  // already posted find no owner. Pending callbacks are dropped without being called.
  if (lookup_) {
    std::lock_guard<std::mutex> lock(lookup_->mutex);
    lookup_->owner = nullptr;
    lookup_->loop = nullptr;
  }
  lookup_.reset();
  closeSocket();
  addresses_.clear();
  connectDone_ = nullptr;
  readDone_ = nullptr;
  readBuffer_ = nullptr;
  writeDone_ = nullptr;
  writeBuffer_ = nullptr;
}

std::int32_t PosixTcpSocketBackend::resultForError(int error, bool lookup) {
  // With lookup true the code is ignored. Otherwise, for example, ECONNREFUSED gives
  // PP_ERROR_CONNECTION_REFUSED, and any errno not listed gives PP_ERROR_FAILED.
  if (lookup) return PP_ERROR_NAME_NOT_RESOLVED;
  switch (error) {
    case ECONNREFUSED:
      return PP_ERROR_CONNECTION_REFUSED;
    case ENETUNREACH:
      return PP_ERROR_NETWORK_UNREACHABLE;
    case EHOSTUNREACH:
      return PP_ERROR_HOST_UNREACHABLE;
    case ETIMEDOUT:
      return PP_ERROR_CONNECTION_TIMEDOUT;
    case ECONNRESET:
      return PP_ERROR_CONNECTION_RESET;
    case EPIPE:
      return PP_ERROR_CONNECTION_CLOSED;
    case ENOMEM:
    case ENOBUFS:
      return PP_ERROR_NOMEMORY;
    default:
      return PP_ERROR_FAILED;
  }
}

void PosixTcpSocketBackend::setResolverForTesting(Resolver resolver) {
  std::lock_guard<std::mutex> lock(gResolverMutex);
  gResolver = std::move(resolver);
}

void PosixTcpSocketBackend::setNoDelayForTesting(bool noDelay) {
  gNoDelay.store(noDelay);
}

void PosixTcpSocketBackend::setSendBufferForTesting(int bytes) {
  gSendBuffer.store(bytes);
}

int PosixTcpSocketBackend::lookupsInFlight() {
  return gLookupsInFlight.load();
}

void PosixTcpSocketBackend::onResolved(int error, std::vector<Address> addresses) {
  // The lookup is over. An empty list with error 0 also completes with PP_ERROR_NAME_NOT_RESOLVED,
  // since lookup true ignores the code.
  lookup_.reset();
  if (error != 0 || addresses.empty()) {
    finishConnect(resultForError(error, true));
    return;
  }
  addresses_ = std::move(addresses);
  nextAddress_ = 0;
  lastError_ = 0;
  tryNextAddress();
}

void PosixTcpSocketBackend::tryNextAddress() {
  while (nextAddress_ < addresses_.size()) {
    const Address& address = addresses_[nextAddress_++];
    const int fd =
        socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    // A socket that cannot be made counts as this address's failure; the loop moves on to the next
    // one.
    if (fd < 0) {
      lastError_ = errno;
      continue;
    }
    if (gNoDelay.load()) {
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // a hint: failure is harmless
    }
    const int sendBuffer = gSendBuffer.load();
    // Only a positive size is applied; 0 keeps the system's buffer.
    if (sendBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    const int rc =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length);
    // EINTR leaves a non-blocking connect going on, as EINPROGRESS does.
    if (rc == 0 || errno == EINPROGRESS || errno == EINTR) {
      // With rc 0 the socket connected at once: it is watched with no interest and completed here.
      // This runs from a posted call, never inside connect.
      fd_ = fd;
      connecting_ = rc != 0;
      // The callback captures this; closeSocket unwatches it before the backend can go.
      watch_ = loop_.watch(fd, connecting_ ? unsigned{MainLoop::kWritable} : 0u,
                           [this](unsigned events) { onEvents(events); });
      if (!connecting_) finishConnect(PP_OK);
      return;
    }
    // This address failed: its errno is kept and the descriptor is closed before the next try.
    lastError_ = errno;
    ::close(fd);
  }
  // Every address failed, so the last failure decides the result: two refused addresses end in
  // PP_ERROR_CONNECTION_REFUSED.
  addresses_.clear();
  finishConnect(resultForError(lastError_));
}

void PosixTcpSocketBackend::onEvents(unsigned events) {
  if (connecting_) {
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR carries the connect's outcome; if reading it fails, the getsockopt errno stands in
    // its place.
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
    if (error == 0 && !(events & MainLoop::kWritable)) return;  // not settled yet
    connecting_ = false;
    // A reset here came after the server accepted (a refusal is
    // ECONNREFUSED): the connection was made and then cut, which the first
    // read or write says, as it would had this loop seen the connect first.
    if (error == ECONNRESET) {
      resetBeforeUse_ = true;
      error = 0;
    }
    // Connected: the interest switches from the connect's writable to whatever read or write is
    // pending.
    if (error == 0) {
      addresses_.clear();
      updateInterest();
      finishConnect(PP_OK);
      return;
    }
    // This address failed: the socket and its watch go before the next address is tried.
    lastError_ = error;
    closeSocket();
    tryNextAddress();
    return;
  }

  // Both directions are served before either callback runs: a callback may
  // destroy this backend, so nothing here touches it after the first one.
  const unsigned anything = MainLoop::kError | MainLoop::kHangUp;
  Done readDone;
  std::int32_t readResult = 0;
  Done writeDone;
  std::int32_t writeResult = 0;
  // The reset the connect was seen with ends the first read, or else the
  // first write; what is still pending below then meets the closed socket.
  if (resetBeforeUse_ && (readDone_ || writeDone_)) {
    resetBeforeUse_ = false;
    if (readDone_) {
      readResult = PP_ERROR_CONNECTION_RESET;
      readDone.swap(readDone_);
      readBuffer_ = nullptr;
    } else {
      writeResult = PP_ERROR_CONNECTION_RESET;
      writeDone.swap(writeDone_);
      writeBuffer_ = nullptr;
    }
  }
  // Error and hang-up also trigger recv so that they surface; an orderly close makes recv return
  // 0, which completes the read with 0.
  if (readDone_ && (events & (MainLoop::kReadable | anything))) {
    ssize_t n;
    do {
      n = recv(fd_, readBuffer_, static_cast<std::size_t>(readBytes_), 0);
    } while (n < 0 && errno == EINTR);
    // EAGAIN leaves the read pending for a later step; other errors map through resultForError,
    // for example ECONNRESET to PP_ERROR_CONNECTION_RESET.
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      readResult = n >= 0 ? static_cast<std::int32_t>(n) : resultForError(errno);
      readDone.swap(readDone_);
      readBuffer_ = nullptr;
    }
  }
  if (writeDone_ && (events & (MainLoop::kWritable | anything))) {
    ssize_t n;
    do {
      // MSG_NOSIGNAL turns a broken pipe into EPIPE, which gives PP_ERROR_CONNECTION_CLOSED. A
      // partial send completes with the count sent, for example 4096 of 10000.
      n = send(fd_, writeBuffer_, static_cast<std::size_t>(writeBytes_), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      writeResult = n >= 0 ? static_cast<std::int32_t>(n) : resultForError(errno);
      writeDone.swap(writeDone_);
      writeBuffer_ = nullptr;
    }
  }
  // Updated before either callback runs, because a callback may destroy the backend.
  updateInterest();
  if (readDone) readDone(readResult);
  if (writeDone) writeDone(writeResult);
}

void PosixTcpSocketBackend::updateInterest() {
  if (watch_ == 0) return;
  unsigned interest = 0;
  // Writable is wanted while connecting or while a write is pending.
  if (connecting_ || writeDone_) interest |= MainLoop::kWritable;
  if (readDone_) interest |= MainLoop::kReadable;
  loop_.setInterest(watch_, interest);
}

void PosixTcpSocketBackend::closeSocket() {
  // Unwatched before the close, so the loop never polls a closed descriptor.
  if (watch_ != 0) loop_.unwatch(watch_);
  watch_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  connecting_ = false;
  resetBeforeUse_ = false;
}

// Emptying connectDone_ before the call makes done run at most once, and lets it start a new
// connect without its own callback being overwritten.
void PosixTcpSocketBackend::finishConnect(std::int32_t result) {
  Done done;
  done.swap(connectDone_);
  if (done) done(result);
}

}  // namespace pp
