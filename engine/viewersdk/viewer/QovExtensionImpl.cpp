/*
 * Holds one registered extension and reads its incoming messages. handleMessage() hands a message
 * already whole in the stream's window straight to the callback; otherwise it copies the message
 * into the connection's read buffer over as many calls as it takes and hands it over when
 * complete. It skips messages for a disabled name or over the limit.
 */
#include "viewersdk/viewer/QovExtensionImpl.h"

#include <cstring>

#include "rdr/FramedInStream.h"
#include "rfb/protocol/CConnection.h"
#include "viewersdk/viewer/ExtensionMessageReadBuffer.h"
#include "viewersdk/viewer/QovViewerImplBase.h"

namespace {

const size_t kMaxNameScan = 256;
const size_t kMaxNameLength = 255;

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

}  // namespace

QovExtensionImpl::QovExtensionImpl(QovViewerImplBase* viewer, const char* name,
                                   QovViewerExtensionEnabledCallback enabled,
                                   QovViewerExtensionMessageCallback message)
    : viewer_(viewer),
      name_(name),
      enabled_(enabled),
      message_(message),
      context_(nullptr),
      discarding_(false) {}

bool QovExtensionImpl::isValidName(const char* name) {
  if (!name) return false;
  size_t length = 0;
  bool dot = false;
  // The scan stops after 256 characters, so a longer name has no '\0' at name[256] and is
  // rejected.
  for (; length < kMaxNameScan && name[length]; ++length) {
    if (!isNameCharacter(name[length])) return false;
    if (name[length] == '.') dot = true;
  }
  return length >= 1 && length <= kMaxNameLength && name[length] == '\0' && dot;
}

bool QovExtensionImpl::handleMessage(rdr::InStream* is, rfb::CConnection* conn) {
  rdr::FramedInStream* framed = is ? is->asFramed() : nullptr;
  qovviewersdk::ViewerConnection* connection = viewer_->connection();
  qovviewersdk::ExtensionMessageReadBuffer* buffer =
      connection ? connection->extensionReadBuffer() : nullptr;
  if (!framed || !buffer) {
    viewer_->logSource().error("'%s' extension message cannot be read here - discarding it",
                               name_.c_str());
    return true;
  }
  // Skipped once discarding_ is set, as the message is already being dropped.
  if (!discarding_ && !conn->cp.peerEnabledExtensions.count(name_)) {
    viewer_->logSource().error(
        "Received '%s' extension message, but the extension was not enabled - discarding it",
        name_.c_str());
    discarding_ = true;
  }
  // A nonempty buffer means earlier pieces of this message were already copied, so the rest must
  // follow them there.
  if (!discarding_ && buffer->size() == 0) {
    // A message that has arrived whole is handed over from the stream's own
    // buffer, without a copy; the reader skips it once the callback is done.
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (framed->restOfMsgInWindow(&data, &length) &&
        length <= qovviewersdk::ExtensionMessageReadBuffer::kMaxSize) {
      viewer_->invokeExtensionMessageCallback(this, data, length);
      return true;
    }
  }
  if (!discarding_) {
    try {
      // Pieces already copied stay committed: a read that runs out resumes
      // after them and the buffer keeps growing.
      framed->copyMsgTo(*buffer);
    } catch (const rdr::FullyBufferedOutStream::MaxBufferSizeReached&) {
      viewer_->logSource().error(
          "Received '%s' extension message of more than %lu bytes - discarding it", name_.c_str(),
          static_cast<unsigned long>(kMaxMessageLength));
      // The partial message is thrown away so the next message starts from an empty buffer.
      buffer->reset();
      discarding_ = true;
    }
  }
  if (discarding_) {
    framed->skipMsg();
    // Cleared only after skipMsg() returns, so a skip that runs out of input resumes on the next
    // call.
    discarding_ = false;
    return true;
  }
  try {
    viewer_->invokeExtensionMessageCallback(this, buffer->data(), buffer->size());
  } catch (...) {
    buffer->reset();
    throw;
  }
  buffer->reset();
  return true;
}

void QovExtensionImpl::notifyEnabled(bool enabled) {
  viewer_->invokeExtensionEnabledCallback(this, enabled);
}
