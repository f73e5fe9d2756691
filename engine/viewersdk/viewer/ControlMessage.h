// qovviewersdk::ControlMessages::Message: one request carried out on a
// viewer's thread -- an application call or a bearer completion. A message
// is built on the poster's stack with the viewer it acts on and its kind,
// handed to QovViewerImplBase::dispatchControlMessage, and destroyed when
// the poster returns; results travel back in the message's own fields.
// When the dispatch must let the poster go on before the message runs, it
// queues a heap copy instead (copy()), which owns duplicates of everything
// the original only referenced.
//
// The kind decides how the dispatch treats the message:
//   KindSynchronous (0): always run before the poster returns -- inline on
//     the viewer thread, otherwise queued while the poster waits;
//   KindSynchronousOutsideCallback (1): the same, except that a post from
//     inside an application callback on the viewer thread queues a copy
//     and returns at once;
//   KindAsynchronous (2): a copy is queued and the poster returns at once.
// While no viewer thread runs, every message runs at once on the poster's
// thread.
//
// execute() and the destructor run on one thread at a time: the poster's or
// the viewer thread.
#ifndef QOVVIEWERSDK_CONTROLMESSAGE_H
#define QOVVIEWERSDK_CONTROLMESSAGE_H

#include <cstdint>

#include "QovViewerSDK.h"

namespace qovviewersdk {
namespace ControlMessages {

enum Kind { KindSynchronous = 0, KindSynchronousOutsideCallback = 1, KindAsynchronous = 2 };

class Message {
 public:
  Message(QovViewerImplBase* viewer, int32_t kind) : viewer(viewer), kind(kind) {}
  virtual ~Message() {}

  Message& operator=(const Message&) = delete;

  // Carries the request out on the viewer thread (or inline, see above).
  // True asks the connection loop to run the protocol reader once more
  // although no new bytes arrived. Failures are exceptions.
  virtual bool execute() = 0;
  // A new heap message that duplicates this one, or null when the message
  // cannot be copied (a null copy is dropped where one is needed).
  virtual Message* copy() const { return nullptr; }

  QovViewerImplBase* const viewer;  // not owned
  const int32_t kind;

 protected:
  Message(const Message&) = default;
};

// A message whose operation answers a QovViewerError, stored in `error` by
// execute(). A copy queued from inside a callback leaves the poster's
// `error` at 0 (QovViewerErrorNone).
class MessageReturningErrorCode : public Message {
 public:
  MessageReturningErrorCode(QovViewerImplBase* viewer, int32_t kind)
      : Message(viewer, kind), error(QovViewerErrorNone) {}

  int32_t error;

 protected:
  MessageReturningErrorCode(const MessageReturningErrorCode&) = default;
};

}  // namespace ControlMessages
}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_CONTROLMESSAGE_H
