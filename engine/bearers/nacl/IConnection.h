// What a bearer connection offers: requests to connect, disconnect, read and
// write, which return at once (viewer thread), and the listener halves
// through which each request begins and ends on the main thread.
// Reference-counted; held in qov::RefPtr.
#ifndef NACL_ICONNECTION_H
#define NACL_ICONNECTION_H

#include "bearers/nacl/IByteReader.h"
#include "bearers/nacl/IByteReaderAsyncListener.h"
#include "bearers/nacl/IByteWriter.h"
#include "bearers/nacl/IByteWriterAsyncListener.h"
#include "bearers/nacl/IConnector.h"
#include "bearers/nacl/IConnectorAsyncListener.h"
#include "bearers/nacl/IDisconnector.h"
#include "bearers/nacl/IDisconnectorListener.h"
#include "common/IRefCounted.h"

namespace nacl {

class IConnection : public IConnector,
                    public IDisconnector,
                    public IByteReader,
                    public IByteWriter,
                    public IConnectorAsyncListener,
                    public IDisconnectorListener,
                    public IByteReaderAsyncListener,
                    public IByteWriterAsyncListener,
                    public qov::IRefCounted {
 public:
  IConnection() {}
  ~IConnection() override {}

  // Forgets the bearer-side listeners: no later completion reaches them.
  virtual void detachListeners() = 0;
};

}  // namespace nacl

#endif  // NACL_ICONNECTION_H
