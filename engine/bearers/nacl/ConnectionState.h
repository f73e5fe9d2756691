// The state values shared by the browser-socket layer and their validity
// tests. Each test is a table of flags indexed by the value; anything outside
// the table is invalid.
#ifndef NACL_CONNECTIONSTATE_H
#define NACL_CONNECTIONSTATE_H

#include <cstdint>

namespace nacl {

// A socket's connection state. Disconnected is final.
enum ConnectionState : std::int32_t {
  NotConnected = 0,
  Connecting = 1,
  Connected = 2,
  Disconnected = 3,
};

// A socket's read or write state.
enum TransferState : std::int32_t {
  TransferIdle = 0,
  TransferInFlight = 1,
};

bool isValidConnectionState(std::int32_t state);
bool isValidReadState(std::int32_t state);
bool isValidWriteState(std::int32_t state);

}  // namespace nacl

#endif  // NACL_CONNECTIONSTATE_H
