// The engine's RSA key generation for the application: a new key pair as
// the hexadecimal text that the "RSAKeys" parameter accepts. Any thread.
#ifndef QOVVIEWERSDK_RSAKEYTEXT_H
#define QOVVIEWERSDK_RSAKEYTEXT_H

namespace qovviewersdk {

// The smallest key the engine generates: shorter keys are refused.
constexpr int kMinimumRSAKeyBits = 2048;

// A new key pair of `bits` bits (0 means 2048, exponent 65537) in the
// private key form, as lower-case hexadecimal text in a new[] array the
// caller wipes and deletes. Null for fewer than 2048 bits. Throws what key
// generation throws (above 16384 bits among others). Every intermediate copy
// of the key is wiped.
char* generateRSAKeyText(int bits);

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_RSAKEYTEXT_H
