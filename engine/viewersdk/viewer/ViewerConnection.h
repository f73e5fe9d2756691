// qovviewersdk::ViewerConnection: what a viewer and its control messages
// need of the running connection. The engine's RFB connection implements
// it and registers itself with its viewer (QovViewerImplBase::setConnection)
// for as long as it exists; tests use a fake.
//
// Every operation runs on the viewer thread. Operations that act on the
// server quietly do nothing when the connection cannot send yet or any
// more; failures that end the session are exceptions.
#ifndef QOVVIEWERSDK_VIEWERCONNECTION_H
#define QOVVIEWERSDK_VIEWERCONNECTION_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "QovBearer.h"
#include "QovViewerSDK.h"
#include "common/IBuffer.h"
#include "plat/ConfigParameter.h"
#include "plat/Rect.h"
#include "viewersdk/touch/ServerSideScalingSettings.h"
#include "viewersdk/viewer/ExtensionMessageReadBuffer.h"

namespace qovviewersdk {

class ViewerConnection {
 public:
  virtual ~ViewerConnection() {}

  // Initialised, in its normal state and not fetching a skin: application
  // input and requests reach the server.
  virtual bool acceptsInput() const = 0;
  // The server lets the client choose the pixel format of the connection.
  virtual bool clientMayChoosePixelFormat() const = 0;

  // Closes the connection with `reason`, telling the server.
  virtual void close(const char* reason) = 0;
  // Finishes the initialisation begun when the server's initialisation was
  // read, once the application's calls from its server-init callback ran.
  virtual void serverInitFinish() = 0;

  // The bearer's completions, handed to the bearer connection context.
  virtual void onConnectEndCallback(QovBearerError result) = 0;
  virtual void onReadEndCallback(qov::IBuffer* buffer, size_t count) = 0;
  virtual void onWriteEndCallback(qov::IBuffer* buffer, size_t count) = 0;

  // The application's answers. Rejecting the server makes the security
  // handshake fail with an identity-verification failure; a passphrase
  // verdict reaches the security type only while one waits for it.
  virtual void setServerRejected(bool rejected) = 0;
  virtual void passphraseValidationResult(bool valid) = 0;
  // Skin fetching has ended (every skin-fetch callback ran, or the
  // application said it is done); harmless when none is pending.
  virtual void skinFetchingComplete() = 0;

  // The application's requests.
  virtual void applyPixelFormatChoice() = 0;
  virtual void enableDisplayUpdates(bool enable) = 0;
  virtual void setServerSideScaling(const ServerSideScalingSettings& settings) = 0;
  virtual void keyEvent(bool down, uint32_t keysym) = 0;
  virtual void deviceKeyEvent(uint8_t code, uint32_t value, bool down) = 0;
  virtual void deviceKeyOrKeyEvent(bool down, uint32_t keysym) = 0;
  virtual void pointerEvent(int32_t buttonMask, uint16_t x, uint16_t y) = 0;
  // Sends the first `length` bytes of `text`.
  virtual void clientCutText(const char* text, int32_t length) = 0;
  virtual void touchEvent(const std::vector<QovTouchDescriptor>& touches) = 0;
  // Sends the touch points still held.
  virtual void lostFocus() = 0;
  // area null: the whole frame buffer. forced: a non-incremental request
  // written at once; otherwise the ordinary request with `incremental`.
  virtual void frameBufferUpdateRequest(const plat::Rect* area, bool incremental, bool forced) = 0;
  // Sends one message of the application extension (length 0 to 4096).
  // 0, or why not: 37 (protocol below 4), 36 (not enabled by the server),
  // 39 (output buffer full), 27 (any other failure).
  virtual QovViewerError sendExtensionMessage(QovExtension extension, const uint8_t* data,
                                              int32_t length) = 0;
  // Where application extensions collect an incoming message; null when
  // the connection keeps none.
  virtual ExtensionMessageReadBuffer* extensionReadBuffer() { return nullptr; }
  // Cursor shapes started or stopped reaching the application (its cursor
  // callback and alpha mask): the server is told at the next request.
  virtual void cursorDeliveryChanged() {}
  // A viewer parameter changed (on the viewer thread).
  virtual void parameterChanged(plat::ConfigParameter* parameter) = 0;

  // The connection's integer properties (QovViewerProperty keys of the
  // connection: 1 to 8, 13 to 15) and text properties (a new[] text the
  // caller deletes, or null: keys 10 to 12, 18 to 26, 28, 29).
  virtual int32_t integerProperty(QovViewerProperty key) = 0;
  virtual char* textProperty(QovViewerProperty key) = 0;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_VIEWERCONNECTION_H
