// support::SupportingSpy: stands between a bearer and the engine's boundary
// tables, to check from outside what a threaded bearer does at the
// boundary: on which thread each of the six begin and end notices arrives,
// and that none arrives for a connection context whose bearer connection
// has been destroyed (such a notice is counted and not passed on).
//
// Load the bearer through SupportingSpy::initialize after setEntry() named
// its real initialise entry. The bearer gets a copy of the engine's
// supporting table whose notice entries record, then forward; the interface
// table's CreateConnection and DestroyConnection are wrapped to know which
// contexts have a live connection. Process-wide (the engine's bearer cache
// keeps one loaded bearer per name); safe from any thread.
#ifndef SUPPORT_NACLTCP_SUPPORTINGSPY_H
#define SUPPORT_NACLTCP_SUPPORTINGSPY_H

#include <cstddef>
#include <thread>

#include "QovBearer.h"

namespace support {

class SupportingSpy {
 public:
  struct Counts {
    int begins = 0;           // ConnectBegin, ReadBegin, WriteBegin
    int beginsOffViewer = 0;  // ... not on the viewer thread
    int ends = 0;             // ConnectEnd, ReadEnd, WriteEnd
    int endsOffLoop = 0;      // ... not on the loop thread
    int afterDestroy = 0;     // notices for a context without a live connection
    int partialWrites = 0;    // WriteEnd with bytes written and a rest
    int connections = 0;      // connections created
  };

  // The bearer's own initialise entry.
  static void setEntry(QovBearerInitialize entry);
  // A QovBearerInitialize: the real entry, over the spy's tables.
  static QovBearer* initialize(const char* name, void* bearerContext, QovBearerInterface* table,
                               size_t tableSize, const QovBearerSupportingAPI* support,
                               size_t supportSize);

  // The threads begins and ends must come from.
  static void setThreads(std::thread::id viewer, std::thread::id loop);
  static Counts counts();
  // Zeroes the counts.
  static void reset();
};

}  // namespace support

#endif  // SUPPORT_NACLTCP_SUPPORTINGSPY_H
