// Hooks that make the cryptography library safe to use from several
// threads and seed its random pool from the platform's random source.
//
// The library (OpenSSL 3) locks its own shared state and keeps per-thread
// state itself, so the locking and thread-id hooks install nothing; they
// keep their places in the engine's start-up and shutdown. What still
// matters is the entropy step: the library's pool is fed bytes from the
// platform random source when the engine starts, and RSA key generation and
// encryption feed it again (RsaKey::seedRandom).
//
// initCryptoThreading and shutdownCryptoThreading are called once each, by
// the engine's initialise and uninitialise entries; the per-thread hooks by
// each viewer thread at its start and end.
#ifndef CRYPTO_CRYPTOTHREADING_H
#define CRYPTO_CRYPTOTHREADING_H

namespace crypto {

// Runs the entropy step. Throws when the platform random source fails (it
// must have been initialised first).
void initCryptoThreading();

// Nothing to remove: no callbacks were installed. No cryptography may run
// afterwards.
void shutdownCryptoThreading();

// Per-thread set-up of a viewer thread: nothing to do.
void initThreadState();

// Frees the calling thread's library state (its error queue).
void releaseThreadState();

// The entropy step: 32 bytes from the platform random source are added to
// the library's random pool (RAND_add, entropy estimate 32) and erased.
void addPlatformEntropy();

}  // namespace crypto

#endif  // CRYPTO_CRYPTOTHREADING_H
