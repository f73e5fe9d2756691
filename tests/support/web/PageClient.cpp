#include "support/web/PageClient.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>

namespace support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr int kTimeoutSeconds = 20;

void connect(tcp::socket& socket, std::uint16_t port) {
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  // SO_RCVTIMEO makes a blocking receive that gets nothing for 20 seconds fail; asio's throwing
  // connect overload reports refusal as an exception.
  timeval timeout{kTimeoutSeconds, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

}  // namespace

PageClient::PageClient(std::uint16_t port) : port_(port), ws_(ioc_) {}

std::string PageClient::host() const { return "127.0.0.1:" + std::to_string(port_); }
std::string PageClient::origin() const { return "http://" + host(); }
// The token "abc" gives "bridge, token.abc", one header value offering two subprotocols.
std::string PageClient::protocols(const std::string& token) { return "bridge, token." + token; }

bool PageClient::open(const std::string& token) {
  return open(kPath, origin(), host(), protocols(token));
}

bool PageClient::open(const std::string& target, const std::string& origin,
                      const std::string& host, const std::string& protocols) {
  connect(ws_.next_layer(), port_);
  // The lambda captures copies of both strings; an empty one sends no field at all.
  ws_.set_option(websocket::stream_base::decorator(
      [origin, protocols](websocket::request_type& request) {
        if (!origin.empty()) request.set(http::field::origin, origin);
        if (!protocols.empty()) request.set(http::field::sec_websocket_protocol, protocols);
      }));
  // Control frames are seen only while some thread is inside a read; Beast answers each ping
  // itself, and this callback only counts pings and wakes waitForPings().
  ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
    if (kind != websocket::frame_type::ping) return;
    {
      std::lock_guard<std::mutex> lock(pingMutex_);
      ++pings_;
    }
    pinged_.notify_all();
  });
  // Caps a single incoming message at 64 MiB.
  ws_.read_message_max(64u << 20);
  websocket::response_type response;
  beast::error_code ec;
  ws_.handshake(response, host, target, ec);
  // Stored whether or not the handshake succeeded; it stays empty when the response carries no
  // such field.
  protocol_ = std::string(response[http::field::sec_websocket_protocol]);
  return !ec;
}

bool PageClient::waitForPings(std::size_t count) {
  std::unique_lock<std::mutex> lock(pingMutex_);
  // Uses the same 20 seconds as the socket timeout.
  return pinged_.wait_for(lock, std::chrono::seconds(kTimeoutSeconds),
                          [&] { return pings_ >= count; });
}

void PageClient::sendText(const std::string& text) {
  // The message type is set before every write, because the stream keeps the last setting for
  // later writes.
  ws_.text(true);
  ws_.write(asio::buffer(text));
}

void PageClient::sendBinary(const std::string& bytes) {
  ws_.binary(true);
  ws_.write(asio::buffer(bytes));
}

void PageClient::close() {
  // The error is discarded so closing an already broken connection neither throws nor fails.
  beast::error_code ignored;
  ws_.close(websocket::close_code::going_away, ignored);
}

std::optional<PageClient::Message> PageClient::read() {
  beast::error_code ec;
  // Clearing first keeps only this message's bytes; got_text() reports the kind of the message
  // just read.
  buffer_.clear();
  ws_.read(buffer_, ec);
  if (ec) return std::nullopt;
  return Message{ws_.got_text(), beast::buffers_to_string(buffer_.data())};
}

std::size_t PageClient::skip() {
  beast::error_code ec;
  buffer_.clear();
  // An error gives 0, and so does an empty message.
  const std::size_t bytes = ws_.read(buffer_, ec);
  return ec ? 0 : bytes;
}

std::optional<PageClient::Response> PageClient::request(std::uint16_t port,
                                                        const std::string& raw) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  connect(socket, port);
  beast::error_code ec;
  // A write error is not checked here; it makes the following http::read fail, which returns none.
  asio::write(socket, asio::buffer(raw), ec);
  beast::flat_buffer buffer;
  Response response;
  http::read(socket, buffer, response, ec);
  if (ec) return std::nullopt;
  return response;
}

std::optional<PageClient::Response> PageClient::upgrade(std::uint16_t port,
                                                        const std::string& target,
                                                        const std::string& origin,
                                                        const std::string& host,
                                                        const std::vector<std::string>& protocols) {
  // Built by hand so tests choose every header; the fixed key is sent unchanged on each call.
  std::string raw = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                    "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  if (!origin.empty()) raw += "Origin: " + origin + "\r\n";
  for (const std::string& field : protocols) raw += "Sec-WebSocket-Protocol: " + field + "\r\n";
  // The extra CRLF ends the header block.
  return request(port, raw + "\r\n");
}

}  // namespace support
