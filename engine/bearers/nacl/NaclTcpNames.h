// The constant texts of the NACL_TCP bearer: its type, under which the
// application also registers it, and the command-string fields it reads.
#ifndef NACL_NACLTCPNAMES_H
#define NACL_NACLTCPNAMES_H

namespace nacl {

// The bearer type; a connection's "t" field must equal it exactly.
constexpr char kNaclTcpType[] = "NACL_TCP";
// The bearer type, the server's address (base64) and its port (decimal).
constexpr char kTypeField[] = "t";
constexpr char kAddressField[] = "a";
constexpr char kPortField[] = "p";

}  // namespace nacl

#endif  // NACL_NACLTCPNAMES_H
