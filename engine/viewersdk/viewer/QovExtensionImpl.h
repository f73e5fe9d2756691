// QovExtensionImpl: one named protocol extension registered by the
// application (QovViewerRegisterExtension). Its handle, QovExtension, is
// the object's address. The viewer owns it for its whole life and attaches
// it to every connection it makes; the server's enabling and disabling of
// the name, and the extension's messages, reach the application through
// the two callbacks given at registration.
//
// Incoming messages are collected whole in the connection's read buffer
// (at most 4096 bytes; a longer one is discarded with an error line) and
// then handed over. Messages for a name the server has not enabled are
// discarded. Viewer thread only, except the context word, which is a plain
// pointer any thread may set and read.
#ifndef QOVVIEWERSDK_QOVEXTENSIONIMPL_H
#define QOVVIEWERSDK_QOVEXTENSIONIMPL_H

#include <string>

#include "QovViewerSDK.h"
#include "rfb/protocol/Extension.h"

class QovExtensionImpl : public rfb::Extension {
 public:
  // Largest message, either way.
  static constexpr size_t kMaxMessageLength = 4096;

  // `viewer` is not owned and must outlive the extension; the name is
  // copied; both callbacks are non-null.
  QovExtensionImpl(QovViewerImplBase* viewer, const char* name,
                   QovViewerExtensionEnabledCallback enabled,
                   QovViewerExtensionMessageCallback message);

  QovExtensionImpl(const QovExtensionImpl&) = delete;
  QovExtensionImpl& operator=(const QovExtensionImpl&) = delete;

  // True for a name the application may register: 1 to 255 characters of
  // A-Z, a-z, 0-9, '_' and '.', with at least one '.'.
  static bool isValidName(const char* name);

  const char* getName() override { return name_.c_str(); }
  // Reads one message whole; see the class comment.
  bool handleMessage(rdr::InStream* is, rfb::CConnection* conn) override;

  // Runs the enabled callback with the server's new state.
  void notifyEnabled(bool enabled);

  QovViewerExtensionEnabledCallback enabledCallback() const { return enabled_; }
  QovViewerExtensionMessageCallback messageCallback() const { return message_; }

  void setContext(void* context) { context_ = context; }
  void* context() const { return context_; }

 private:
  QovViewerImplBase* const viewer_;
  const std::string name_;
  const QovViewerExtensionEnabledCallback enabled_;
  const QovViewerExtensionMessageCallback message_;
  void* context_;
  // The rest of the current message is being skipped (too long, or not
  // enabled); kept across reads that run out of input.
  bool discarding_;
};

#endif  // QOVVIEWERSDK_QOVEXTENSIONIMPL_H
