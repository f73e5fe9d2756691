/*
 * A scripted bearer for tests, built on QovBearerImpl. A process-wide Script, guarded by its own
 * mutex, decides what initialize, connection creation and property reads return. Atomic counters
 * record how many bearers were initialized and destroyed and which connection was made last.
 * reset() restores the default script and zeroes the counters. Connection creation and property
 * reads first throw when throwFrom names them.
 */
#include "support/bearers/FakeBearer.h"

namespace support {

namespace {

std::atomic<int> gInitializeCount{0};
std::atomic<int> gDestroyCount{0};
std::atomic<FakeConnection*> gLastConnection{nullptr};

}  // namespace

// A function-local static is built on first use, so the script exists before any bearer call
// reaches it; the mutex below works the same way.
FakeBearer::Script& FakeBearer::script() {
  static Script s;
  return s;
}

std::mutex& FakeBearer::scriptMutex() {
  static std::mutex m;
  return m;
}

void FakeBearer::reset() {
  std::lock_guard<std::mutex> lock(scriptMutex());
  // Assigning a default-constructed Script clears every scripted result at once.
  script() = Script();
  gInitializeCount = 0;
  gDestroyCount = 0;
  gLastConnection = nullptr;
}

int FakeBearer::initializeCount() {
  return gInitializeCount;
}

int FakeBearer::destroyCount() {
  return gDestroyCount;
}

FakeConnection* FakeBearer::lastConnection() {
  return gLastConnection;
}

QovBearer* FakeBearer::initialize(const char* name, void* bearerContext, QovBearerInterface* table,
                                  size_t tableSize, const QovBearerSupportingAPI* support,
                                  size_t supportSize) {
  // The count rises before the script check, so a call scripted to return null still counts.
  ++gInitializeCount;
  {
    std::lock_guard<std::mutex> lock(scriptMutex());
    if (script().initializeReturnsNull) return nullptr;
  }
  FakeBearer* bearer = new FakeBearer(name, bearerContext, table, tableSize, support, supportSize);
  // The caller receives the bearer's handle, not the object, and ~FakeBearer raises the destroy
  // count when the object is deleted.
  return bearer->handle();
}

FakeBearer::FakeBearer(const char* name, void* bearerContext, QovBearerInterface* table,
                       size_t tableSize, const QovBearerSupportingAPI* support, size_t supportSize)
    : QovBearerImpl(name, bearerContext, table, tableSize, support, supportSize) {}

FakeBearer::~FakeBearer() {
  ++gDestroyCount;
}

QovBearerError FakeBearer::doCreateConnection(void* connectionContext, QovConnection** out) {
  if (throwFrom == FakeOp::kCreateConnection) throwForTest(throwText);
  QovBearerError result;
  bool noHandle;
  {
    std::lock_guard<std::mutex> lock(scriptMutex());
    result = script().createResult;
    noHandle = script().createGivesNoHandle;
  }
  // An error result returns without creating a connection. A scripted missing handle returns the
  // scripted result, even QovBearerErrorNone, and leaves *out untouched.
  if (result != QovBearerErrorNone || noHandle) return result;
  FakeConnection* connection = new FakeConnection(this, connectionContext);
  // lastConnection() reports this connection to tests.
  gLastConnection = connection;
  *out = connection->handle();
  return QovBearerErrorNone;
}

char* FakeBearer::doGetProperty(QovBearerProperty property) {
  if (throwFrom == FakeOp::kBearerGetProperty) throwForTest(throwText);
  std::string text;
  {
    std::lock_guard<std::mutex> lock(scriptMutex());
    auto it = script().properties.find(property);
    // Properties with no scripted entry fall back to the base class.
    if (it == script().properties.end()) return QovBearerImpl::doGetProperty(property);
    text = it->second;
  }
  // The text is copied out under the lock and allocated after the lock is released; an empty
  // scripted text yields nullptr.
  return text.empty() ? nullptr : allocString(text.c_str());
}

}  // namespace support
