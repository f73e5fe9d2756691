/*
 * Keeps the spy's state in globals under one mutex, since the bearer calls plain function pointers
 * that carry no spy object. initialize() copies the engine's supporting table, gives the bearer
 * gSpied with the six notice entries replaced, and then swaps the interface table's create and
 * destroy entries for spyCreate and spyDestroy. Those two keep gConnections and gLive up to date.
 * Each spied notice asks note() whether its context still has a live connection before forwarding
 * it to gEngine.
 */
#include "support/nacltcp/SupportingSpy.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "common/IBuffer.h"

namespace support {

namespace {

std::mutex gMutex;
QovBearerInitialize gEntry = nullptr;
QovBearerSupportingAPI gEngine;  // the engine's table, as given
QovBearerSupportingAPI gSpied;   // what the bearer gets
QovBearerError (*gCreate)(QovBearer*, void*, QovConnection**) = nullptr;
void (*gDestroy)(QovConnection*) = nullptr;
std::thread::id gViewer;
std::thread::id gLoop;
SupportingSpy::Counts gCounts;
std::map<QovConnection*, void*> gConnections;  // live connection -> its context
// A multiset, so a context with two live connections stays live until both have been destroyed.
std::multiset<void*> gLive;                    // contexts with a live connection

// Counts a notice; false when its context has no live connection, so that it
// must not reach the engine.
bool note(void* context, bool begin) {
  std::lock_guard<std::mutex> lock(gMutex);
  // Before setThreads both ids are default ids, which equal no thread's id, so every notice counts
  // as off-thread.
  const std::thread::id self = std::this_thread::get_id();
  if (begin) {
    ++gCounts.begins;
    if (self != gViewer) ++gCounts.beginsOffViewer;
  } else {
    ++gCounts.ends;
    if (self != gLoop) ++gCounts.endsOffLoop;
  }
  if (gLive.count(context) == 0) {
    ++gCounts.afterDestroy;
    return false;
  }
  return true;
}

void spyConnectBegin(void* context) {
  if (note(context, true)) gEngine.ConnectBegin(context);
}
void spyConnectEnd(void* context, QovBearerError result) {
  if (note(context, false)) gEngine.ConnectEnd(context, result);
}
void spyReadBegin(void* context, size_t size) {
  if (note(context, true)) gEngine.ReadBegin(context, size);
}
void spyReadEnd(void* context, QovBearerBuffer* buffer, size_t count) {
  if (note(context, false)) gEngine.ReadEnd(context, buffer, count);
}
void spyWriteBegin(void* context, size_t size) {
  if (note(context, true)) gEngine.WriteBegin(context, size);
}
void spyWriteEnd(void* context, QovBearerBuffer* buffer, size_t count) {
  if (!note(context, false)) return;
  // Counted as partial when bytes were written and the buffer's range is still not empty.
  if (count > 0 && buffer != nullptr && buffer->getRangeLength() > 0) {
    std::lock_guard<std::mutex> lock(gMutex);
    ++gCounts.partialWrites;
  }
  // Forwarded after the lock is released, so an engine call back into the spy does not take gMutex
  // twice.
  gEngine.WriteEnd(context, buffer, count);
}

QovBearerError spyCreate(QovBearer* bearer, void* context, QovConnection** out) {
  const QovBearerError code = gCreate(bearer, context, out);
  if (code == QovBearerErrorNone && out != nullptr && *out != nullptr) {
    std::lock_guard<std::mutex> lock(gMutex);
    gConnections[*out] = context;
    gLive.insert(context);
    ++gCounts.connections;
  }
  return code;
}

void spyDestroy(QovConnection* connection) {
  // The real destroy runs first, so notices the bearer sends while destroying still reach the
  // engine.
  gDestroy(connection);
  // From here on nothing may reach the context.
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gConnections.find(connection);
  if (it == gConnections.end()) return;
  // find yields one element, so only one copy of the context is removed.
  gLive.erase(gLive.find(it->second));
  gConnections.erase(it);
}

}  // namespace

void SupportingSpy::setEntry(QovBearerInitialize entry) {
  std::lock_guard<std::mutex> lock(gMutex);
  gEntry = entry;
}

QovBearer* SupportingSpy::initialize(const char* name, void* bearerContext,
                                     QovBearerInterface* table, size_t tableSize,
                                     const QovBearerSupportingAPI* support, size_t supportSize) {
  QovBearerInitialize entry;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    entry = gEntry;
    // Zeroed, then given at most supportSize bytes, so a shorter engine table leaves the later
    // entries null.
    std::memset(&gEngine, 0, sizeof gEngine);
    std::memcpy(&gEngine, support, std::min(supportSize, sizeof gEngine));
    gSpied = gEngine;
    gSpied.ConnectBegin = spyConnectBegin;
    gSpied.ConnectEnd = spyConnectEnd;
    gSpied.ReadBegin = spyReadBegin;
    gSpied.ReadEnd = spyReadEnd;
    gSpied.WriteBegin = spyWriteBegin;
    gSpied.WriteEnd = spyWriteEnd;
  }
  if (entry == nullptr) return nullptr;
  QovBearer* bearer = entry(name, bearerContext, table, tableSize, &gSpied, sizeof gSpied);
  // Swapped only when the table holds these entries. gCreate and gDestroy are single globals, so
  // they keep the entries of the last bearer loaded.
  if (bearer != nullptr && tableSize >= sizeof(QovBearerInterface)) {
    gCreate = table->CreateConnection;
    gDestroy = table->DestroyConnection;
    table->CreateConnection = spyCreate;
    table->DestroyConnection = spyDestroy;
  }
  return bearer;
}

void SupportingSpy::setThreads(std::thread::id viewer, std::thread::id loop) {
  std::lock_guard<std::mutex> lock(gMutex);
  gViewer = viewer;
  gLoop = loop;
}

SupportingSpy::Counts SupportingSpy::counts() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCounts;
}

void SupportingSpy::reset() {
  std::lock_guard<std::mutex> lock(gMutex);
  gCounts = Counts();
}

}  // namespace support
