// A scripted bearer built on the bearer frame, for tests of both sides of the
// bearer boundary. FakeBearer::initialize is a QovBearerInitialize entry; the
// process-wide script (FakeBearer::script()) decides what the next load does
// and counts loads and unloads. Its connections are FakeConnections.
#ifndef SUPPORT_BEARERS_FAKEBEARER_H
#define SUPPORT_BEARERS_FAKEBEARER_H

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "bearers/frame/QovBearerImpl.h"
#include "support/bearers/FakeConnection.h"

namespace support {

class FakeBearer : public QovBearerImpl {
 public:
  struct Script {
    bool initializeReturnsNull = false;
    // Texts that replace the frame's answer; "" stands for none (null).
    std::map<QovBearerProperty, std::string> properties;
    QovBearerError createResult = QovBearerErrorNone;
    bool createGivesNoHandle = false;
  };

  // The script of the next loads; safe from any thread.
  static Script& script();
  static std::mutex& scriptMutex();
  // Restores the default script and zeroes the counters.
  static void reset();
  static int initializeCount();
  static int destroyCount();
  // The connection made last (any bearer), or null.
  static FakeConnection* lastConnection();

  static QovBearer* initialize(const char* name, void* bearerContext, QovBearerInterface* table,
                               size_t tableSize, const QovBearerSupportingAPI* support,
                               size_t supportSize);

  FakeBearer(const char* name, void* bearerContext, QovBearerInterface* table, size_t tableSize,
             const QovBearerSupportingAPI* support, size_t supportSize);
  ~FakeBearer() override;

  QovBearerError doCreateConnection(void* connectionContext, QovConnection** out) override;
  char* doGetProperty(QovBearerProperty property) override;

  // Makes doCreateConnection or doGetProperty throw (kCreateConnection,
  // kBearerGetProperty).
  FakeOp throwFrom = FakeOp::kNone;
  std::string throwText = "boom";
};

}  // namespace support

#endif  // SUPPORT_BEARERS_FAKEBEARER_H
