/*
 * Gives the default record zero port and quality, and equality that compares all six fields, the
 * key included.
 */
#include "app/ConnectParams.h"

namespace nacl {

ConnectParams::ConnectParams() : mPort(0), mQuality(0) {}

bool ConnectParams::operator==(const ConnectParams& other) const {
  return mAddress == other.mAddress && mPort == other.mPort && mUsername == other.mUsername &&
         mSignature == other.mSignature && mRsaKey == other.mRsaKey && mQuality == other.mQuality;
}

}  // namespace nacl
