// crypto::RsaPrivateKeyGetter: how the RA2 key exchange obtains the local
// key pair. The embedding connection implements it (reading its stored
// key); it is called on the connection's thread.
#ifndef CRYPTO_RSAPRIVATEKEYGETTER_H
#define CRYPTO_RSAPRIVATEKEYGETTER_H

namespace crypto {

class RsaPrivateKey;

class RsaPrivateKeyGetter {
 public:
  virtual ~RsaPrivateKeyGetter() {}
  // Fills `key` with the local key pair, or throws (no key, corrupt key).
  virtual void getPrivateKey(RsaPrivateKey& key) = 0;
};

}  // namespace crypto

#endif  // CRYPTO_RSAPRIVATEKEYGETTER_H
