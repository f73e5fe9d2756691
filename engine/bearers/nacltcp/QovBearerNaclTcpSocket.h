// QovBearerNaclTcpSocket: the NACL_TCP bearer, which carries the engine's
// byte stream over a TCP connection the browser makes. One object per loaded
// bearer; each connection it creates is a QovConnectionNaclTcpSocket bound to
// the plug-in instance the engine names as its native context.
//
// The application registers QovBearerNaclTcpSocketInitialize with the engine
// of every session under nacl::kNaclTcpType ("NACL_TCP"); the engine loads it
// by that name. Properties: Name and Version only (the frame's answers).
// Threads as the frame's: connections are created on the viewer thread.
#ifndef QOVBEARERNACLTCPSOCKET_H
#define QOVBEARERNACLTCPSOCKET_H

#include <cstddef>

#include "QovBearer.h"
#include "bearers/frame/QovBearerImpl.h"

class QovBearerNaclTcpSocket : public QovBearerImpl {
 public:
  using QovBearerImpl::QovBearerImpl;

  // 22 for a null context or out pointer. Otherwise *out is set to null, and
  // the code of GetNativeContext is returned when it fails (11 when the
  // application gave the viewer none); else *out is a new connection to the
  // command string's host and port and the result 0.
  QovBearerError doCreateConnection(void* connectionContext, QovConnection** out) override;
};

// The bearer's initialise entry (a QovBearerInitialize): the new bearer,
// having filled `table` and copied `support`, or null when it cannot be made.
// Never throws.
extern "C" QovBearer* QovBearerNaclTcpSocketInitialize(const char* name, void* bearerContext,
                                                       QovBearerInterface* table, size_t tableSize,
                                                       const QovBearerSupportingAPI* support,
                                                       size_t supportSize);

#endif  // QOVBEARERNACLTCPSOCKET_H
