// A page for the web bridge's tests and bench: a blocking Boost.Beast client
// that asks the bridge for files and upgrades to its WebSocket with the
// request line and headers the test chooses. Every read gives up after a
// generous socket timeout, so a bridge that stays silent fails the test
// instead of hanging it.
//
// One thread at a time.
#ifndef SUPPORT_WEB_PAGECLIENT_H
#define SUPPORT_WEB_PAGECLIENT_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace support {

class PageClient {
 public:
  using Response = boost::beast::http::response<boost::beast::http::string_body>;
  struct Message {
    bool text = false;
    std::string data;
  };

  explicit PageClient(std::uint16_t port);

  // The bridge's own Host and Origin, and the socket's target with `token`.
  std::string host() const;
  std::string origin() const;
  static std::string target(const std::string& token);

  // Upgrades with these headers (an empty origin sends none); whether the
  // bridge agreed.
  bool open(const std::string& target, const std::string& origin, const std::string& host);

  void sendText(const std::string& text);
  void sendBinary(const std::string& bytes);
  // The next message, or none once the bridge has closed the connection.
  std::optional<Message> read();
  // Reads the next message without copying it out: its size, or 0 once the
  // connection has ended.
  std::size_t skip();

  // Sends `raw` (a whole request) on a fresh connection: the response, or
  // none when the bridge closed it without one.
  static std::optional<Response> request(std::uint16_t port, const std::string& raw);
  // The same for an upgrade request with these headers, so that a refusal's
  // response can be read; the connection ends when it returns.
  static std::optional<Response> upgrade(std::uint16_t port, const std::string& target,
                                         const std::string& origin, const std::string& host);

 private:
  boost::asio::io_context ioc_;
  const std::uint16_t port_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace support

#endif  // SUPPORT_WEB_PAGECLIENT_H
