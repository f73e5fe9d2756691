/*
 * Drives one bearer connection from the viewer side of a two-thread test harness. The constructor
 * builds a command string from the bearer type, the encoded host and the port, parses it, and has
 * the cached loader for that type create a connection on a new socket. connect, echo,
 * readUntilFailure and writeUntilStuck then step the harness runner one task at a time until their
 * condition holds or no step is left.
 */
#include "support/nacltcp/BearerSession.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bearers/cache/BearerCache.h"
#include "bearers/errors/BearerException.h"

namespace support {

// Encodes each group of up to three bytes as four kDigits characters and pads a short last group
// with '='. For example, two bytes give n = 2, so digits j = 0..2 come from the group and j = 3
// becomes '='.
std::string commandStringBase64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < n ? static_cast<std::uint8_t>(bytes[i + j]) : 0);
    }
    for (size_t j = 0; j < 4; ++j) text += j <= n ? kDigits[(group >> (18 - 6 * j)) & 0x3f] : '=';
  }
  return text;
}

BearerSession::BearerSession(TwoThreadHarness::Viewer& viewer, const std::string& host,
                             std::uint16_t port, QovBearerInitialize entry, const char* type)
    : viewer_(viewer) {
  const std::string text = std::string("qovcmd:v=1;t=") + type + ";a=" + commandStringBase64(host) +
                           ";p=" + std::to_string(port);
  EXPECT_TRUE(command_.parse(text.c_str())) << text;
  socket_.reset(new qovviewersdk::BearerSocket(viewer.callbacks, command_));
  viewer.callbacks.attach(socket_.get());
  bearerloader::BearerLoader& loader =
      qovviewersdk::BearerCache::instance().getBearerLoader(type, entry);
  EXPECT_EQ(loader.createConnection(*socket_), QovBearerErrorNone);
}

// A second call does nothing once the socket has been reset. The socket is detached from the
// callbacks before it is freed, so deliver runs with no socket attached.
void BearerSession::destroy() {
  if (!socket_) return;
  viewer_.callbacks.attach(nullptr);
  socket_.reset();
  viewer_.callbacks.deliver();
}

void BearerSession::establish() {
  EXPECT_EQ(socket_->establish(), QovBearerErrorNone);
}

std::string BearerSession::connect() {
  establish();
  // A BearerException raised while stepping ends the connect, and its message becomes the result.
  // An empty result means the socket reached Connected.
  try {
    const bool ended = viewer_.runner.runUntil(
        [this] { return socket_->status() == QovBearerConnectionStatusConnected; });
    return ended ? "" : "no connect end";
  } catch (const qovviewersdk::BearerException& e) {
    return e.what();
  }
}

std::string BearerSession::echo(const std::string& data) {
  rdr::InStream& in = socket_->getInStream();
  qovviewersdk::BearerOutStream& out = socket_->getOutStream();
  out.writeBytes(data.data(), data.size());
  std::string got;
  // Each pass flushes unsent output and takes whatever input has arrived, up to data's length. It
  // returns once everything has come back and nothing is unsent; otherwise it runs one more step,
  // and it fails if no step is left.
  for (;;) {
    if (out.unsent() > 0) out.writeBuffered();
    in.setCheckpoint();
    while (got.size() < data.size() && in.check(false, 1)) {
      const size_t n = std::min(in.avail(), data.size() - got.size());
      got.append(reinterpret_cast<const char*>(in.cursor()), n);
      in.advanceTo(in.cursor() + n);
      in.setCheckpoint();
    }
    if (got.size() == data.size() && out.unsent() == 0) return got;
    if (!viewer_.runner.runNext()) {
      ADD_FAILURE() << "stalled at " << got.size() << " of " << data.size();
      return got;
    }
  }
}

std::string BearerSession::readUntilFailure() {
  rdr::InStream& in = socket_->getInStream();
  for (;;) {
    try {
      in.setCheckpoint();
      while (in.check(false, 1)) in.advanceTo(in.end());
    } catch (const qovviewersdk::BearerException& e) {
      return e.what();
    }
    if (!viewer_.runner.runNext()) return "no end";
  }
}

bool BearerSession::writeUntilStuck(std::chrono::milliseconds quiet) {
  qovviewersdk::BearerOutStream& out = socket_->getOutStream();
  const std::string block(65536, 'w');
  // Tops up the output to one block and flushes it. It returns whether output is still unsent once
  // a step finds nothing to run within quiet, and returns false after 4096 rounds.
  for (int i = 0; i < 4096; ++i) {
    if (out.unsent() < block.size()) out.writeBytes(block.data(), block.size());
    out.writeBuffered();
    if (!viewer_.runner.runNext(quiet)) return out.unsent() > 0;
  }
  return false;
}

}  // namespace support
