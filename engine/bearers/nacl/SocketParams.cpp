/*
 * These defaults name no socket kind, and SocketManager::createSocket makes nothing for kind 0.
 */
#include "bearers/nacl/SocketParams.h"

namespace nacl {

SocketParams::SocketParams() : type_(SocketTypeNone), port_(0) {}

}  // namespace nacl
