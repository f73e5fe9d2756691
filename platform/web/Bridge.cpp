#include "web/Bridge.h"

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <thread>
#include <utility>

#include "pp/Rect.h"
#include "web/FrameWriter.h"
#include "web/PageInput.h"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

std::string_view pathOf(beast::string_view target) {
  return PageInput::pathOf(std::string_view(target.data(), target.size()));
}


}  // namespace

class PageSession;

// The network side, touched only on the bridge's thread once started.
class Bridge::Impl {
 public:
  Impl(Bridge& owner, Files files, LogSink log, Limits limits)
      : owner(owner), files(std::move(files)), logSink(std::move(log)), limits(limits),
        alive(owner.onLoop_) {}

  void accept();
  void acceptLater(beast::error_code ec);
  void log(const std::string& line) {
    if (logSink) {
      logSink(line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  // Whether a page is open; whether the page `id` is.
  bool pageOpen() const;
  bool pageOpen(std::uint64_t id) const;
  // Runs `call` on the loop, unless the bridge has stopped by then.
  void onLoop(std::function<void(Bridge&)> call) {
    owner.browser_.loop().post([alive = alive, &owner = owner, call = std::move(call)](
                                   std::int32_t result) {
      if (result == PP_OK && !alive.expired()) call(owner);
    });
  }
  // The page `page` has opened, or closed: its instance is made, or goes.
  void pageOpened(std::uint64_t page) {
    onLoop([page](Bridge& bridge) { bridge.pageOpened(page); });
  }
  void pageClosed(std::uint64_t page) {
    onLoop([page](Bridge& bridge) { bridge.pageClosed(page); });
  }
  // To the instance of the page `page`, within one loop task: queued behind
  // the page's opening and ahead of its closing, so what the page sent
  // before it went reaches the instance, in order, before the instance goes.
  // (The browser's postMessage would queue a second task, after the close.)
  void deliverText(std::uint64_t page, std::string text) {
    onLoop([page, message = pp::Var(std::move(text))](Bridge& bridge) {
      const PP_Instance instance = bridge.instanceOf(page);
      if (instance != 0) bridge.browser_.handleMessageNow(instance, message);
    });
  }
  void changeView(std::uint64_t page, const pp::Rect& rect) {
    onLoop([page, rect](Bridge& bridge) {
      const PP_Instance instance = bridge.instanceOf(page);
      if (instance != 0) bridge.browser_.changeViewNow(instance, rect);
    });
  }
  std::string refusal(const http::request<http::empty_body>& request) const {
    return PageInput::refusal(request, host, owner.token_);
  }

  std::size_t waiting = 0;  // connections not upgraded; outlives the sessions it counts
  asio::io_context ioc{1};  // first in, last out: the sessions die with its handlers
  Bridge& owner;
  const Files files;
  const LogSink logSink;
  const Limits limits;
  const std::weak_ptr<OnLoop> alive;  // expires when the bridge stops
  tcp::acceptor acceptor{ioc};
  asio::steady_timer acceptTimer{ioc};
  std::chrono::milliseconds acceptWait{0};  // after the last failed accept; 0 after a good one
  bool full = false;                        // the cap's refusal has been logged
  std::uint64_t pages = 0;                  // pages upgraded so far; each one's id
  std::thread thread;
  std::string host;    // "127.0.0.1:PORT"
  std::string policy;  // the Content-Security-Policy
  std::shared_ptr<PageSession> page;
  RgbaConverter convert = convertToRgbaPlain;
  FrameTrace* trace = nullptr;  // set before start; read on both threads, never changed after
};

// The upgraded connection of the one page.
class PageSession : public std::enable_shared_from_this<PageSession> {
 public:
  PageSession(Bridge::Impl& impl, tcp::socket socket)
      : impl_(impl), id_(++impl.pages), ws_(std::move(socket)), writer_(impl.convert) {}

  bool closed() const { return closed_; }
  std::uint64_t id() const { return id_; }

  void run(http::request<http::empty_body> request) {
    websocket::stream_base::timeout timeout;
    timeout.handshake_timeout = impl_.limits.upgradeDeadline;
    timeout.idle_timeout = impl_.limits.pageIdle;
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::sec_websocket_protocol, PageInput::kProtocol);
    }));
    ws_.read_message_max(Bridge::kMaxTextBytes);
    ws_.auto_fragment(false);  // a frame leaves as one message, straight from the writer's buffer
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->fail("handshake failed: " + ec.message());
      self->open_ = true;
      self->impl_.pageOpened(self->id_);
      self->read();
      self->sendFrame();
      self->write();
    });
  }

  void sendText(std::string text) {
    if (closed_) return;
    Out out;
    out.text = std::move(text);
    out_.push_back(std::move(out));
    write();
  }

  // The flush numbered `flush`: a surface the page's instance flushed, with
  // where its desktop lies. Its flush completes now, so the plug-in paints
  // each update as it comes and the next message, when the page is ready
  // for it, brings the latest picture rather than one held since the last.
  void flushed(pp::Surface surface, const FramePlacement& placement,
               pp::FlushCompletion completion, std::uint64_t flush) {
    latest_ = std::move(surface);
    latestPlacement_ = placement;
    latestFlush_ = flush;
    completion.release();
    mark(FrameTrace::Event::kTaken, flush, 0);
    sendFrame();
  }

  // Sends what changed from the picture the page shows to the latest
  // surface, unless a frame message is out.
  void sendFrame() {
    if (!open_ || closed_ || frameOut_ || frameWriting_) return;
    const pp::Surface& now = latest_;
    // A new placement goes with the whole picture, changed pixels or not.
    const bool whole = wantWhole_ || latestPlacement_ != shownPlacement_;
    if (!now.pixels || (!whole && now.pixels == shown_.pixels)) return;
    const FrameWriter::Result result =
        writer_.write(whole ? nullptr : &shown_, now, latestPlacement_);
    if (result == FrameWriter::Result::kUnusable) return;
    shown_ = now;
    shownPlacement_ = latestPlacement_;
    if (result == FrameWriter::Result::kUnchanged) return;
    wantWhole_ = false;
    frameOut_ = frameWriting_ = true;
    mark(FrameTrace::Event::kSent, latestFlush_, ++messages_);
    Out out;
    out.binary = true;
    out_.push_back(std::move(out));
    write();
  }

  void fail(const std::string& reason) {
    if (closed_) return;
    closed_ = true;
    impl_.log("web bridge: page closed (" + reason + ")");
    if (open_) impl_.pageClosed(id_);
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  struct Out {
    bool binary = false;  // the writer's frame message
    std::string text;
  };

  void mark(FrameTrace::Event event, std::uint64_t flush, std::uint64_t message) const {
    if (impl_.trace != nullptr) impl_.trace->mark(event, flush, message);
  }

  void write() {
    if (!open_ || closed_ || writing_ || out_.empty()) return;
    writing_ = true;
    Out& out = out_.front();
    auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (self->out_.front().binary) {
        self->frameWriting_ = false;
        if (!ec) self->mark(FrameTrace::Event::kWritten, 0, self->messages_);
      }
      self->out_.pop_front();
      if (ec) return self->fail("write failed: " + ec.message());
      self->sendFrame();
      self->write();
    };
    if (!out.binary) {
      ws_.text(true);
      ws_.async_write(asio::buffer(out.text), std::move(done));
      return;
    }
    ws_.binary(true);
    ws_.async_write(asio::const_buffer(writer_.data(), writer_.size()), std::move(done));
  }

  void read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->fail(self->readError(ec));
      self->received();
      if (!self->closed_) self->read();
    });
  }

  std::string readError(beast::error_code ec) const {
    if (ec == websocket::error::closed) return "closed by the page";
    if (ec == websocket::error::message_too_big) return "message too big";
    if (ec == websocket::error::bad_frame_payload) return "invalid UTF-8 in a text message";
    if (ec == beast::error::timeout) return "no answer to pings";
    return "read failed: " + ec.message();
  }

  void received() {
    const std::size_t size = in_.size();
    if (ws_.got_text()) {
      std::string text = beast::buffers_to_string(in_.data());
      in_.consume(size);
      impl_.deliverText(id_, std::move(text));
      return;
    }
    if (size > Bridge::kMaxReportBytes) return fail("report too long");
    std::array<std::uint8_t, Bridge::kMaxReportBytes> bytes{};
    asio::buffer_copy(asio::buffer(bytes), in_.data());
    in_.consume(size);
    const PageInput::Report report = PageInput::parseReport(bytes.data(), size);
    switch (report.kind) {
      case PageInput::Report::kDrawn:
        if (!frameOut_) return fail("a frame reported drawn that was not sent");
        frameOut_ = false;
        mark(FrameTrace::Event::kShown, 0, messages_);
        return sendFrame();
      case PageInput::Report::kWhole:
        wantWhole_ = true;
        return sendFrame();
      case PageInput::Report::kView:
        return impl_.changeView(id_, report.view);
      case PageInput::Report::kMalformed:
        return fail(report.error);
    }
  }

  Bridge::Impl& impl_;
  const std::uint64_t id_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer in_;
  std::deque<Out> out_;  // the front is being written
  FrameWriter writer_;
  pp::Surface latest_;         // the last surface flushed
  FramePlacement latestPlacement_;
  std::uint64_t latestFlush_ = 0;  // its flush's number
  std::uint64_t messages_ = 0;     // frame messages sent, each one's number
  pp::Surface shown_;          // what the page shows once it has drawn what was sent
  FramePlacement shownPlacement_;
  bool wantWhole_ = true;      // the next frame message carries the whole surface
  bool frameOut_ = false;      // a frame message awaits the page's report
  bool frameWriting_ = false;  // the writer's message is being written
  bool open_ = false;
  bool closed_ = false;
  bool writing_ = false;
};

bool Bridge::Impl::pageOpen() const { return page != nullptr && !page->closed(); }
bool Bridge::Impl::pageOpen(std::uint64_t id) const { return pageOpen() && page->id() == id; }

namespace {

// One HTTP connection: file requests, then perhaps the upgrade.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Bridge::Impl& impl, tcp::socket socket) : impl_(impl), stream_(std::move(socket)) {
    ++impl_.waiting;
    stream_.expires_after(impl_.limits.upgradeDeadline);  // for everything until the upgrade
  }
  ~HttpSession() { --impl_.waiting; }

  void read() {
    parser_.emplace();
    parser_->header_limit(Bridge::kMaxHeaderBytes);
    parser_->body_limit(0);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->received(ec);
                     });
  }

 private:
  void received(beast::error_code ec) {
    // The deadline closes idle and preconnected sockets, not worth a line.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout) return close();
    if (ec) {
      impl_.log("web bridge: request refused (" +
                std::string(ec == http::error::header_limit ? "headers too large"
                                                            : ec.message()) +
                ")");
      return close();
    }
    http::request<http::empty_body> request = parser_->release();
    if (websocket::is_upgrade(request)) return upgrade(std::move(request));
    if (request.method() != http::verb::get) {
      return respond(request, http::status::method_not_allowed, "text/plain", "GET only\n");
    }
    const auto file = impl_.files.find(std::string(pathOf(request.target())));
    if (file == impl_.files.end()) {
      return respond(request, http::status::not_found, "text/plain", "not found\n");
    }
    respond(request, http::status::ok, file->second.contentType, file->second.body);
  }

  // The reason the upgrade is refused, or empty.
  std::string refusal(const http::request<http::empty_body>& request) const {
    std::string reason = impl_.refusal(request);
    if (reason.empty() && impl_.pageOpen()) reason = "a page is connected already";
    return reason;
  }

  void upgrade(http::request<http::empty_body> request) {
    const std::string reason = refusal(request);
    if (!reason.empty()) {
      impl_.log("web bridge: upgrade refused (" + reason + ")");
      request.keep_alive(false);
      return respond(request, http::status::forbidden, "text/plain", "refused\n");
    }
    impl_.page = std::make_shared<PageSession>(impl_, stream_.release_socket());
    impl_.page->run(std::move(request));
  }

  void respond(const http::request<http::empty_body>& request, http::status status,
               const std::string& type, const std::string& body) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, "no-store");
    response->set("Referrer-Policy", "no-referrer");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Content-Security-Policy", impl_.policy);
    if (status == http::status::method_not_allowed) response->set(http::field::allow, "GET");
    response->keep_alive(request.keep_alive() && status != http::status::forbidden);
    response->body() = body;
    response->prepare_payload();
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                        if (ec || !response->keep_alive()) return self->close();
                        self->read();
                      });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  Bridge::Impl& impl_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
};

}  // namespace

void Bridge::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) return acceptLater(ec);
    acceptWait = std::chrono::milliseconds(0);
    // Small writes (a frame's last segment, a reply) leave at once instead
    // of waiting for the peer's delayed acknowledgement.
    beast::error_code noDelay;
    socket.set_option(tcp::no_delay(true), noDelay);
    if (waiting < limits.maxWaiting) {
      full = false;
      std::make_shared<HttpSession>(*this, std::move(socket))->read();
    } else {
      if (!full) {
        log("web bridge: connection refused (" + std::to_string(waiting) +
            " connections are waiting for their upgrade)");
      }
      full = true;
      beast::error_code ignored;
      socket.close(ignored);
    }
    accept();
  });
}

// Accepting again at once would spin while the descriptors are out (the
// listener stays readable): the wait doubles until an accept succeeds.
void Bridge::Impl::acceptLater(beast::error_code ec) {
  if (acceptWait.count() == 0) log("web bridge: cannot accept (" + ec.message() + ")");
  acceptWait = acceptWait.count() == 0 ? limits.acceptRetryFirst
                                       : std::min(2 * acceptWait, limits.acceptRetryMost);
  acceptTimer.expires_after(acceptWait);
  acceptTimer.async_wait([this](beast::error_code waited) {
    if (!waited) accept();
  });
}

Bridge::Bridge(browser::Browser& browser, Files files, Token token, LogSink log, Limits limits)
    : browser_(browser),
      token_(std::move(token)),
      impl_(std::make_unique<Impl>(*this, std::move(files), std::move(log), limits)) {}

Bridge::~Bridge() { stop(); }

bool Bridge::start(std::string* error) {
  if (!impl_) {
    if (error) *error = "web bridge: stopped";
    return false;
  }
  if (impl_->thread.joinable()) return true;
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl_->acceptor.bind(endpoint, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    if (error) *error = "web bridge: cannot listen on 127.0.0.1: " + ec.message();
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    return false;
  }
  const std::uint16_t port = impl_->acceptor.local_endpoint().port();
  port_.store(port);
  impl_->host = "127.0.0.1:" + std::to_string(port);
  impl_->policy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                  "connect-src ws://" + impl_->host +
                  "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
  return true;
}

void Bridge::stop() {
  if (!running()) return;
  asio::post(impl_->ioc, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    impl->acceptTimer.cancel();
    if (impl->page) impl->page->fail("the bridge stops");
    impl->page.reset();
    impl->ioc.stop();
  });
  impl_->thread.join();
  // What is left (sessions kept by their pending handlers, queued flushes)
  // goes with the context; flushes not yet taken complete on the loop. Then
  // the page's instance; what the bridge's thread posted finds it all gone.
  impl_.reset();
  const PP_Instance instance = onLoop_->instance;
  onLoop_.reset();
  if (instance != 0) browser_.destroyInstance(instance);
}

void Bridge::pageOpened(std::uint64_t page) {
  onLoop_->page = page;  // before Init, which may post to the page already
  if (placer_ != nullptr) placer_->instanceMade();
  onLoop_->instance = browser_.createInstance(*this);
  if (onLoop_->instance != 0) return;
  asio::post(impl_->ioc, [impl = impl_.get(), page] {
    if (impl->pageOpen(page)) impl->page->fail("the module made no instance");
  });
}

void Bridge::pageClosed(std::uint64_t page) {
  if (onLoop_->page != page) return;
  const PP_Instance instance = onLoop_->instance;
  *onLoop_ = OnLoop();
  // As a browser closing the tab: the instance and its sessions go now.
  if (instance != 0) browser_.destroyInstance(instance);
}

PP_Instance Bridge::instanceOf(std::uint64_t page) const {
  return onLoop_->page == page ? onLoop_->instance : 0;
}

bool Bridge::running() const { return impl_ != nullptr && impl_->thread.joinable(); }

std::string Bridge::url() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/#" + token_.hex();
}

void Bridge::onMessage(const pp::Var& message) {
  if (!message.is_string() || !running()) return;
  if (placer_ != nullptr) placer_->posted(message);
  asio::post(impl_->ioc, [impl = impl_.get(), page = onLoop_->page,
                          text = message.AsString()]() mutable {
    if (impl->pageOpen(page)) impl->page->sendText(std::move(text));
  });
}

void Bridge::setConverter(RgbaConverter convert) {
  if (impl_ && !running()) impl_->convert = std::move(convert);
}

void Bridge::setPlacer(FramePlacer* placer) {
  if (impl_ && !running()) placer_ = placer;
}

void Bridge::setTrace(FrameTrace* trace) {
  if (impl_ && !running()) impl_->trace = trace;
}

void Bridge::onFlush(const pp::Surface& surface, pp::FlushCompletion completion) {
  if (!running()) return completion.release();
  const FramePlacement placement =
      placer_ != nullptr ? placer_->place(surface.size) : FramePlacement();
  const std::uint64_t flush = ++flushes_;
  if (impl_->trace != nullptr) impl_->trace->mark(FrameTrace::Event::kFlushed, flush, 0);
  asio::post(impl_->ioc, [impl = impl_.get(), page = onLoop_->page, surface, placement,
                          completion, flush]() mutable {
    if (impl->pageOpen(page)) {
      impl->page->flushed(std::move(surface), placement, std::move(completion), flush);
    } else {
      completion.release();
    }
  });
}

}  // namespace web
