/*
 * Keeps a process-wide registry from unique peer names to weak pointers to their PipeState.
 * PipeBearer finds a state by name through accept, which also marks it attached and counts the
 * attachment. Every peer method scripts or observes the state under its mutex and notifies
 * `changed`, which wakes both the connection's completer and the peer's waits. Connections are
 * numbered 1, 2, … by `attachments`, and isLatest uses that number to drop sends and closes meant
 * for a connection that has been superseded.
 */
#include "support/bearers/PipePeer.h"

#include <algorithm>
#include <atomic>
#include <map>

#include "support/bearers/PipeBearer.h"
#include "support/bearers/PipeConnection.h"

namespace support {

namespace {

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

// The registry holds weak pointers, so a state whose owners are all gone is found as null and
// refused.
std::map<std::string, std::weak_ptr<PipeState>>& registry() {
  static std::map<std::string, std::weak_ptr<PipeState>> peers;
  return peers;
}

std::string nextName() {
  static std::atomic<int> counter{0};
  return "pipe" + std::to_string(++counter);
}

}  // namespace

PipePeer::PipePeer(Completions completions)
    : name_(nextName()), state_(std::make_shared<PipeState>()) {
  state_->held = completions == Completions::kHeld;
  std::lock_guard<std::mutex> lock(registryMutex());
  registry()[name_] = state_;
}

PipePeer::~PipePeer() {
  std::lock_guard<std::mutex> lock(registryMutex());
  registry().erase(name_);
}

std::string PipePeer::commandString() const {
  return std::string("qovcmd:v=1;t=") + PipeBearer::kName + ";a=" + name_;
}

std::shared_ptr<PipeState> PipePeer::accept(const char* name) {
  std::shared_ptr<PipeState> state;
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(name);
    // A second connection to a peer that is still attached is refused.
    if (it != registry().end()) state = it->second.lock();
  }
  if (!state) return nullptr;
  std::lock_guard<std::mutex> lock(state->mutex);
  if (state->attached) return nullptr;
  state->attached = true;
  // The first attach keeps whatever was sent before it. Later attaches clear the inbound stream
  // and flags, and move the previous connection's writes into earlierReceived.
  if (state->attachments++ > 0) {
    // A later connection starts afresh: nothing of the last one's stream.
    state->inbound.clear();
    state->closed = false;
    state->aborted = false;
    state->earlierReceived.swap(state->received);
    state->received.clear();
  }
  return state;
}

void PipePeer::setConnectResult(QovBearerError result) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->connectResult = result;
}

void PipePeer::refuseNext(Call call, QovBearerError code) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->refusals[static_cast<int>(call)] = code;
}

void PipePeer::limitWrites(size_t count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->writeLimit = count;
}

namespace {

// Whether `connection` (kCurrent for whichever it is) is the latest one.
bool isLatest(const PipeState& state, int connection) {
  // attachments is also the number of the latest connection, so the third connection attached is
  // number 3.
  return connection == PipePeer::kCurrent || connection == state.attachments;
}

}  // namespace

void PipePeer::send(const std::string& bytes, int connection) {
  send(std::make_shared<const std::string>(bytes), connection);
}

void PipePeer::send(std::shared_ptr<const std::string> bytes, int connection) {
  // An empty send is skipped, because a zero-byte read completion would look like end of stream.
  if (!bytes || bytes->empty()) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!isLatest(*state_, connection)) return;
    state_->inbound.push_back(PipeState::Chunk{std::move(bytes), 0});
  }
  state_->changed.notify_all();
}

void PipePeer::close(int connection) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!isLatest(*state_, connection)) return;
    state_->closed = true;
  }
  state_->changed.notify_all();
}

void PipePeer::abort() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->aborted = true;
    // Unread bytes are dropped; completeReady then gives 0 for every read and write.
    state_->inbound.clear();
  }
  state_->changed.notify_all();
}

std::string PipePeer::received() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->received;
}

size_t PipePeer::receivedCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->receivedCount;
}

void PipePeer::discardReceived() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->discardReceived = true;
  state_->received.clear();
}

std::string PipePeer::takeReceived(size_t max, std::chrono::milliseconds timeout,
                                   int connection) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->changed.wait_for(lock, timeout, [&] {
    // Also wakes when the named connection is no longer the latest, so a superseded reader does
    // not wait out the timeout.
    return !state_->received.empty() || !state_->attached || state_->aborted ||
           !isLatest(*state_, connection);
  });
  std::string* from = &state_->received;
  if (!isLatest(*state_, connection)) {
    // A connection that has gone: what it wrote before the next came, once.
    if (connection != state_->attachments - 1) return std::string();
    from = &state_->earlierReceived;
  }
  const size_t n = std::min(max, from->size());
  std::string out = from->substr(0, n);
  from->erase(0, n);
  return out;
}

bool PipePeer::waitReceived(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->receivedCount >= count; });
}

size_t PipePeer::release() {
  // Taking completionMutex excludes the completer thread and the attaching or detaching of the
  // connection for the duration.
  std::lock_guard<std::mutex> completing(state_->completionMutex);
  return state_->connection ? state_->connection->completeReady() : 0;
}

bool PipePeer::isConnected(int connection) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->attached && isLatest(*state_, connection);
}

bool PipePeer::waitConnected(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->attached; });
}

bool PipePeer::waitConnections(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // attachments only grows, so this stays true once reached, even after those connections have
  // detached.
  return state_->changed.wait_for(lock, timeout, [&] { return state_->attachments >= count; });
}

int PipePeer::timerExpiries() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->timerExpiries;
}

}  // namespace support
