/*
 * Creates PIPE bearers and their connections, each joined to the PipePeer its command string
 * names, or to a state that refuses the connect.
 */
#include "support/bearers/PipeBearer.h"

#include <new>

#include "support/bearers/PipeConnection.h"
#include "support/bearers/PipePeer.h"

namespace support {

QovBearer* PipeBearer::initialize(const char* name, void* bearerContext, QovBearerInterface* table,
                                  size_t tableSize, const QovBearerSupportingAPI* support,
                                  size_t supportSize) {
  // A failed allocation returns null instead of throwing across the bearer entry.
  PipeBearer* bearer =
      new (std::nothrow) PipeBearer(name, bearerContext, table, tableSize, support, supportSize);
  return bearer ? bearer->handle() : nullptr;
}

QovBearerError PipeBearer::doCreateConnection(void* connectionContext, QovConnection** out) {
  if (!connectionContext || !out) return QovBearerErrorInvalidParameter;
  char* address = getCommandStringField(connectionContext, "a", 0, nullptr);
  ScopedAllocation hold(this, address);
  // A missing field, an unknown name or a peer already holding a connection all give null here.
  std::shared_ptr<PipeState> state = address ? PipePeer::accept(address) : nullptr;
  if (!state) {
    // The connection is still made; its connect then ends with QovBearerErrorConnectionRefused
    // when completions run.
    state = std::make_shared<PipeState>();
    state->refused = true;
  }
  *out = (new PipeConnection(this, connectionContext, std::move(state)))->handle();
  return QovBearerErrorNone;
}

}  // namespace support
