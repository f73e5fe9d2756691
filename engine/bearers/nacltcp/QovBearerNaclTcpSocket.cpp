/*
 * Builds NACL_TCP connections and provides the C entry the engine calls to make the bearer. A
 * connection needs the plug-in instance, which is read from the native context of the connection
 * context.
 */
#include "bearers/nacltcp/QovBearerNaclTcpSocket.h"

#include <cstdint>
#include <new>

#include "bearers/nacltcp/QovConnectionNaclTcpSocket.h"
#include "pp/Types.h"

QovBearerError QovBearerNaclTcpSocket::doCreateConnection(void* connectionContext,
                                                          QovConnection** out) {
  if (out == nullptr || connectionContext == nullptr) return QovBearerErrorInvalidParameter;
  *out = nullptr;
  void* nativeContext = nullptr;
  const QovBearerError code = getNativeContext(connectionContext, &nativeContext);
  // A failure here returns before any connection is made, with *out left null.
  if (code != QovBearerErrorNone) return code;
  // The native context carries the plug-in instance's browser handle.
  const PP_Instance instance =
      static_cast<PP_Instance>(reinterpret_cast<std::intptr_t>(nativeContext));
  // The new connection is given to the engine only as the handle stored in *out.
  QovConnectionNaclTcpSocket* connection =
      new QovConnectionNaclTcpSocket(this, connectionContext, instance);
  *out = connection->handle();
  return QovBearerErrorNone;
}

extern "C" QovBearer* QovBearerNaclTcpSocketInitialize(const char* name, void* bearerContext,
                                                       QovBearerInterface* table, size_t tableSize,
                                                       const QovBearerSupportingAPI* support,
                                                       size_t supportSize) {
  try {
    // With nothrow new, running out of memory gives null; the try block still catches what the
    // constructor throws.
    QovBearerNaclTcpSocket* bearer = new (std::nothrow)
        QovBearerNaclTcpSocket(name, bearerContext, table, tableSize, support, supportSize);
    return bearer != nullptr ? bearer->handle() : nullptr;
  } catch (...) {
    // The name's copy could not be made.
    return nullptr;
  }
}
