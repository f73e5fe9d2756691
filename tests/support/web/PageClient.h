// A page for the web bridge's tests and bench: a blocking Boost.Beast client
// that asks the bridge for files and upgrades to its WebSocket with the
// request line and headers the test chooses. Every read gives up after a
// generous socket timeout, so a bridge that stays silent fails the test
// instead of hanging it.
//
// One thread at a time, but waitForPings may wait on another while one reads.
#ifndef SUPPORT_WEB_PAGECLIENT_H
#define SUPPORT_WEB_PAGECLIENT_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace support {

class PageClient {
 public:
  using Response = boost::beast::http::response<boost::beast::http::string_body>;
  struct Message {
    bool text = false;
    std::string data;
  };

  explicit PageClient(std::uint16_t port);

  // The socket's path.
  static constexpr char kPath[] = "/bridge";

  // The bridge's own Host and Origin, and the subprotocols a page offers
  // with `token`.
  std::string host() const;
  std::string origin() const;
  static std::string protocols(const std::string& token);

  // Upgrades as the bridge's page does, offering `token`; whether the
  // bridge agreed.
  bool open(const std::string& token);
  // Upgrades with these headers (an empty origin or protocols sends none).
  bool open(const std::string& target, const std::string& origin, const std::string& host,
            const std::string& protocols = "");
  // The subprotocol the bridge answered with.
  const std::string& protocol() const { return protocol_; }
  // Any thread: waits until `count` pings have come (each is answered while
  // another thread reads) or the read timeout has passed; whether they came.
  bool waitForPings(std::size_t count);

  void sendText(const std::string& text);
  void sendBinary(const std::string& bytes);
  // Closes as a closing tab does: a close frame (going away), then waits
  // for the bridge's.
  void close();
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
  // Each of `protocols` is one Sec-WebSocket-Protocol field.
  static std::optional<Response> upgrade(std::uint16_t port, const std::string& target,
                                         const std::string& origin, const std::string& host,
                                         const std::vector<std::string>& protocols = {});

 private:
  boost::asio::io_context ioc_;
  const std::uint16_t port_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buffer_;
  std::string protocol_;
  std::mutex pingMutex_;
  std::condition_variable pinged_;
  std::size_t pings_ = 0;  // under pingMutex_
};

}  // namespace support

#endif  // SUPPORT_WEB_PAGECLIENT_H
