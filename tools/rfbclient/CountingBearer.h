// rfbclient::CountingBearer: a bearer of rfb-client's own that carries
// another bearer unchanged and counts the bytes that bearer moves, so that
// the engine path can print how much really crossed the line. It sits
// between the engine and the inner bearer on both tables: the engine sees
// the inner bearer's entries (the same ones present), the inner bearer sees
// the engine's supporting entries, and every byte a read or write reports on
// the way is added to the counts.
//
// The counts are found through the viewer's native context, which must be a
// CountingBearer::Context: it names the inner bearer's own native context
// (handed on in its place) and the counts. A viewer without one moves its
// bytes uncounted.
//
// Threads: the inner bearer's; the counts are atomic and may be read on any
// thread while the session runs. The Context and its counts outlive the
// viewer.
#ifndef RFBCLIENT_COUNTINGBEARER_H
#define RFBCLIENT_COUNTINGBEARER_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "QovBearer.h"

namespace rfbclient {

class CountingBearer {
 public:
  struct Counts {
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> sent{0};
  };
  // What the viewer is given as its native context.
  struct Context {
    void* inner = nullptr;  // the inner bearer's native context
    Counts* counts = nullptr;
  };

  // The initialise entry of a counting bearer around `Inner` (a
  // QovBearerInitialize), registered in its place under the same name.
  template <QovBearerInitialize Inner>
  static QovBearer* initialize(const char* name, void* bearerContext, QovBearerInterface* table,
                               size_t tableSize, const QovBearerSupportingAPI* support,
                               size_t supportSize) {
    return initializeAround(Inner, name, bearerContext, table, tableSize, support, supportSize);
  }

  // The same with the inner entry given at run time. Never throws; null when
  // the inner bearer cannot start or memory runs out.
  static QovBearer* initializeAround(QovBearerInitialize inner, const char* name,
                                     void* bearerContext, QovBearerInterface* table,
                                     size_t tableSize, const QovBearerSupportingAPI* support,
                                     size_t supportSize);
};

}  // namespace rfbclient

#endif  // RFBCLIENT_COUNTINGBEARER_H
