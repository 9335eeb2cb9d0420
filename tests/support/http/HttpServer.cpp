/*
 * Runs an HTTP server on a loopback port with one background thread, for tests to drive. Each
 * accepted socket becomes a Connection that reads a request, asks Impl::Answer for a Plan, and
 * then writes the head and body from that plan, or forwards the request as a proxy. Answer also
 * records the request and copies the chosen fault into the plan, so sending needs no lock. Test
 * threads reach the shared state through mutex_, while sockets and timers belong to the server
 * thread. Stop joins that thread before destroying the I/O objects.
 */
#include "tests/support/http/HttpServer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace pmx::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Upper bound for one body write, and so for the size of a connection's piece buffer.
constexpr uint64_t kPieceBytes = 256 * 1024;
constexpr uint64_t kMaxRequestBody = 64 * 1024 * 1024;
// A forwarded response is held in memory as a whole before it is relayed, so this also bounds that
// memory.
constexpr uint64_t kMaxProxiedBody = 256 * 1024 * 1024;

// How one response is produced: its head, and which bytes of which content follow.
struct Plan {
    std::string head;
    std::shared_ptr<const HttpContent> content;
    // The body is `length` content bytes from `offset`, followed by `extra` filler bytes; the
    // fault limits below count across both.
    uint64_t offset = 0;
    uint64_t length = 0;
    uint64_t extra = 0;
    bool corrupt = false;
    std::chrono::milliseconds delay{0};
    bool hold = false;
    uint64_t trickleBytes = 0;
    std::chrono::milliseconds trickleInterval{0};
    std::optional<uint64_t> resetAfter;
    std::optional<uint64_t> closeAfter;
    std::optional<uint64_t> stallAfter;
    // When set, the rest of the plan is unused and the request goes to the upstream server.
    bool forward = false;
};

// Every head declares a Content-Length, so a client on a kept-alive connection knows where the
// body ends. A caller that plans extra bytes must include them in contentLength.
std::string Head(int status, bool keepAlive, uint64_t contentLength,
                 const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                       std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(status))) +
                       "\r\n";
    for (const auto& field : fields) head += field.first + ": " + field.second + "\r\n";
    head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return head;
}

// A short text body for answers without content.
Plan TextAnswer(int status, bool keepAlive,
                std::vector<std::pair<std::string, std::string>> fields = {}) {
    // Status 404 gives the text "404 Not Found" and a newline, so the declared length is 14.
    Plan plan;
    std::string text = std::to_string(status) + " " +
                       std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(status))) +
                       "\n";
    fields.emplace_back("Content-Type", "text/plain");
    plan.head = Head(status, keepAlive, text.size(), fields);
    plan.content = HttpContent::FromString(text);
    plan.length = text.size();
    return plan;
}

// None means the range is ignored and the whole body is sent; Unsatisfiable leads to a 416.
enum class RangeKind { None, Satisfiable, Unsatisfiable };

// A single "bytes=" range against a body of `size` bytes. Anything this server does not
// understand (several ranges, bad syntax) is ignored, as HTTP allows.
RangeKind ParseRange(const std::string& value, uint64_t size, uint64_t& first, uint64_t& last) {
    // The comma test rejects a list of ranges before any number is parsed.
    if (value.rfind("bytes=", 0) != 0 || value.find(',') != std::string::npos) {
        return RangeKind::None;
    }
    const std::string spec = value.substr(6);
    const std::size_t dash = spec.find('-');
    if (dash == std::string::npos) return RangeKind::None;
    const std::string a = spec.substr(0, dash);
    const std::string b = spec.substr(dash + 1);
    const auto digits = [](const std::string& s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Suffix form, the last N bytes: "bytes=-100" of 1000 gives 900 to 999. A suffix longer than
    // the body starts at 0.
    if (a.empty()) {
        if (!digits(b)) return RangeKind::None;
        const uint64_t suffix = std::strtoull(b.c_str(), nullptr, 10);
        // Also keeps size - 1 below from wrapping around on an empty body.
        if (suffix == 0 || size == 0) return RangeKind::Unsatisfiable;
        first = suffix >= size ? 0 : size - suffix;
        last = size - 1;
        return RangeKind::Satisfiable;
    }
    if (!digits(a) || (!b.empty() && !digits(b))) return RangeKind::None;
    first = std::strtoull(a.c_str(), nullptr, 10);
    // An open end such as "bytes=200-" becomes the largest value and is cut to the last byte
    // below. strtoull also returns its maximum on overflow, so oversized ends are cut the same
    // way.
    last = b.empty() ? UINT64_MAX : std::strtoull(b.c_str(), nullptr, 10);
    if (last < first) return RangeKind::None;
    // An empty body ends here for any first byte, so size - 1 cannot wrap.
    if (first >= size) return RangeKind::Unsatisfiable;
    last = std::min(last, size - 1);
    return RangeKind::Satisfiable;
}

}  // namespace

// Holds the server's state and its I/O thread. Connections refer back to it, and Stop destroys
// them before the state they report to is gone.
class HttpServer::Impl {
public:
    Impl() {
        io_.emplace();
        // Port 0 lets the system pick a free port. It is read back before the thread starts and
        // never changes, so Port() needs no lock.
        acceptor_.emplace(*io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        port_ = acceptor_->local_endpoint().port();
        // Must come before run(), which returns at once when the context has no pending work.
        Accept();
        thread_ = std::thread([this] { io_->run(); });
    }

    ~Impl() { Stop(); }

    // Can be called repeatedly: an empty io_ marks a stopped server. It must not be called from
    // the server thread, which cannot join itself. Captures and counters stay readable afterwards.
    void Stop() {
        std::lock_guard<std::mutex> stopLock(stopMutex_);
        if (!io_) return;
        io_->stop();
        // After the join no handler can be running, so the acceptor and the context can be
        // destroyed from this thread.
        thread_.join();
        acceptor_.reset();
        // Destroys every pending handler and with them the connections: all sockets close here.
        io_.reset();
    }

    uint16_t Port() const { return port_; }
    // Runs `task` on the server thread, unless the server has stopped.
    void Post(std::function<void()> task) {
        // Holding stopMutex_ keeps Stop from destroying the context between the check and the
        // post.
        std::lock_guard<std::mutex> stopLock(stopMutex_);
        if (io_) asio::post(*io_, std::move(task));
    }

    // Everything below runs on the server thread unless it says otherwise.
    void Accept();

    // Called from the Connection destructor, which runs on the server thread or, during Stop, on
    // the stopping thread.
    void ConnectionClosed() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --open_;
        }
        changed_.notify_all();
    }

    // Records the request and decides the answer.
    Plan Answer(const bhttp::request<bhttp::string_body>& request, uint64_t connection,
                bool keepAlive) {
        HttpCapture capture;
        capture.connection = connection;
        capture.method = std::string(request.method_string());
        capture.target = std::string(request.target());
        for (const auto& field : request) {
            capture.headers.emplace_back(std::string(field.name_string()),
                                         std::string(field.value()));
        }
        capture.body = request.body();
        const bool absolute = capture.target.rfind("http://", 0) == 0;

        std::unique_lock<std::mutex> lock(mutex_);
        // Numbers follow the order in which requests take the lock, and match positions in
        // captures_ counted from 1.
        capture.number = captures_.size() + 1;
        capture.proxied = absolute && forwardProxy_;
        // The query is not part of the lookup: "/a?b" and "/a" share the same content, faults and
        // count. Without a '?', find returns npos and the whole target is kept.
        const std::string path = capture.target.substr(0, capture.target.find('?'));
        // Counted for each request, including unknown paths and proxied ones, so fault numbering
        // does not depend on how a request was answered.
        const uint64_t pathNumber = ++pathCounts_[path];
        const uint64_t number = capture.number;
        captures_.push_back(capture);
        changed_.notify_all();

        Plan plan;
        // Proxied requests leave before fault selection, so faults do not apply to them on this
        // server.
        if (capture.proxied) {
            plan.forward = true;
            return plan;
        }
        // The pointer refers into faults_ and is valid only while the lock is held; everything
        // needed later is copied into the plan.
        const HttpFault* fault = FindFault(path, pathNumber, number);
        const auto entry = contents_.find(path);
        const std::shared_ptr<const HttpContent> content =
            entry == contents_.end() ? nullptr : entry->second.first;
        const std::string contentType = entry == contents_.end() ? "" : entry->second.second;

        // A redirect takes precedence over a status, and both take precedence over the content, so
        // they also work for a path that serves nothing.
        if (fault && !fault->redirectTo.empty()) {
            plan.head = Head(302, keepAlive, 0, {{"Location", fault->redirectTo}});
        } else if (fault && fault->status != 0) {
            std::vector<std::pair<std::string, std::string>> fields;
            if (fault->status == 416 && content) {
                fields.emplace_back("Content-Range", "bytes */" + std::to_string(content->Size()));
            }
            plan = TextAnswer(fault->status, keepAlive, fields);
        } else if (!content) {
            // An absolute target that reaches this point was sent to a server not acting as a
            // proxy, hence 502 instead of 404.
            plan = TextAnswer(absolute ? 502 : 404, keepAlive);
        } else {
            plan = ContentAnswer(request, content, contentType, fault, keepAlive);
        }
        if (fault) ApplyFault(*fault, plan);
        // A HEAD answer keeps the Content-Length already written into the head but sends no body.
        // This has to follow ApplyFault, which sets extra.
        if (request.method() == bhttp::verb::head) plan.length = plan.extra = 0;
        return plan;
    }

    Plan ContentAnswer(const bhttp::request<bhttp::string_body>& request,
                       const std::shared_ptr<const HttpContent>& content,
                       const std::string& contentType, const HttpFault* fault, bool keepAlive) {
        const uint64_t size = content->Size();
        const uint64_t extra = fault ? fault->extraBytes : 0;
        uint64_t first = 0, last = 0;
        RangeKind range = RangeKind::None;
        const auto header = request.find(bhttp::field::range);
        // Ranges are ignored for POST, and for requests whose fault asks for it; both then get 200
        // and the whole body.
        if (header != request.end() && request.method() != bhttp::verb::post &&
            !(fault && fault->ignoreRange)) {
            range = ParseRange(std::string(header->value()), size, first, last);
        }
        Plan plan;
        plan.content = content;
        if (range == RangeKind::Unsatisfiable) {
            plan.head =
                Head(416, keepAlive, 0, {{"Content-Range", "bytes */" + std::to_string(size)}});
            // Without content, ApplyFault also drops the extra bytes, which keeps the declared
            // length of 0 true.
            plan.content = nullptr;
            return plan;
        }
        std::vector<std::pair<std::string, std::string>> fields = {{"Content-Type", contentType},
                                                                   {"Accept-Ranges", "bytes"}};
        if (range == RangeKind::Satisfiable) {
            // Capped so that at least one byte remains. For "bytes=0-99" shortened by 30, last
            // becomes 69 and 70 bytes are sent, with a Content-Range to match.
            if (fault) last -= std::min(fault->shortenRangeBy, last - first);
            fields.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                     std::to_string(last) + "/" +
                                                     std::to_string(size));
            plan.offset = first;
            plan.length = last - first + 1;
            // The extra bytes are part of the declared length but not of Content-Range, which
            // describes the content alone.
            plan.head = Head(206, keepAlive, plan.length + extra, fields);
        } else {
            plan.length = size;
            plan.head = Head(200, keepAlive, size + extra, fields);
        }
        return plan;
    }

    static void ApplyFault(const HttpFault& fault, Plan& plan) {
        plan.extra = fault.extraBytes;
        plan.corrupt = fault.corrupt;
        plan.delay = fault.delay;
        plan.hold = fault.hold;
        plan.trickleBytes = fault.trickleBytes;
        plan.trickleInterval = fault.trickleInterval;
        plan.resetAfter = fault.resetAfter;
        plan.closeAfter = fault.closeAfter;
        plan.stallAfter = fault.stallAfter;
        // Heads built without content declare a length of 0, so no filler may follow them.
        if (!plan.content) plan.extra = 0;
    }

    // Called with mutex_ held.
    const HttpFault* FindFault(const std::string& path, uint64_t pathNumber, uint64_t number) {
        for (const HttpFault& fault : faults_) {
            if (!fault.path.empty() && fault.path != path) continue;
            // A fault without a path counts all requests; one with a path counts the requests for
            // that path alone.
            const uint64_t n = fault.path.empty() ? number : pathNumber;
            if (n < fault.first) continue;
            // With first 2 and count 3, requests 2, 3 and 4 match, and 5 does not because 5 - 2 >=
            // 3. The check above keeps the subtraction from wrapping.
            if (fault.count != 0 && n - fault.first >= fault.count) continue;
            return &fault;
        }
        return nullptr;
    }

    // State below is protected by mutex_; the condition variable announces every change of
    // captures and connections.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::unordered_map<std::string, std::pair<std::shared_ptr<const HttpContent>, std::string>>
        contents_;
    std::vector<HttpFault> faults_;
    // Requests seen so far for each target without its query; never reset, not even by
    // ClearFaults.
    std::unordered_map<std::string, uint64_t> pathCounts_;
    std::vector<HttpCapture> captures_;
    // Only grows, and also supplies the connection ids.
    uint64_t accepted_ = 0;
    uint64_t open_ = 0;
    bool forwardProxy_ = false;

    // Connections holding their answer back; touched on the server thread only.
    std::vector<std::weak_ptr<Connection>> held_;

private:
    // Declared last so that the I/O objects go first, while the state above still exists.
    std::mutex stopMutex_;
    std::thread thread_;
    uint16_t port_ = 0;
    std::optional<asio::io_context> io_;
    std::optional<tcp::acceptor> acceptor_;
};

// One accepted connection, owned by the handlers of its pending operations. Lives on the
// server thread only.
class HttpServer::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Impl& impl, tcp::socket socket, uint64_t id)
        : impl_(impl), socket_(std::move(socket)), timer_(socket_.get_executor()), id_(id) {}

    // Runs once no pending handler holds the connection any more, which is how each way of ending
    // a connection finishes.
    ~Connection() {
        error_code ignored;
        socket_.close(ignored);
        impl_.ConnectionClosed();
    }

    void Start() { ReadRequest(); }
    // Sends an answer held back by Hold().
    void Release() { timer_.cancel(); }

private:
    void ReadRequest() {
        // A parser handles one message, so each request on a kept-alive connection gets a new one.
        parser_.emplace();
        parser_->body_limit(kMaxRequestBody);
        bhttp::async_read(socket_, buffer_, *parser_,
                          [self = shared_from_this()](error_code ec, std::size_t) {
                              // On an error, such as the client closing, nothing new is started,
                              // so the last reference goes and the connection is destroyed.
                              if (!ec) self->OnRequest();
                          });
    }

    void OnRequest() {
        request_ = parser_->release();
        keepAlive_ = request_.keep_alive();
        plan_ = impl_.Answer(request_, id_, keepAlive_);
        if (plan_.forward) return Forward();
        // A hold takes precedence over a delay; once released, the answer goes out without the
        // delay.
        if (plan_.hold) return Hold();
        if (plan_.delay.count() <= 0) return WriteHead();
        timer_.expires_after(plan_.delay);
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec) self->WriteHead();
        });
    }

    // Waits for Release (a cancel of the timer) or for the server to stop, which drops the
    // handler instead of running it.
    void Hold() {
        impl_.held_.push_back(weak_from_this());
        // This deadline is never reached, so the wait ends by cancellation, which arrives as an
        // error. The handler therefore ignores its error code.
        timer_.expires_at(asio::steady_timer::time_point::max());
        timer_.async_wait([self = shared_from_this()](error_code) { self->WriteHead(); });
    }

    void WriteHead() {
        sent_ = 0;
        // The buffer points into plan_, which must stay unchanged until the write completes.
        asio::async_write(socket_, asio::buffer(plan_.head),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                              if (!ec) self->WriteBody();
                          });
    }

    void WriteBody() {
        const uint64_t total = plan_.length + plan_.extra;
        // Completion is tested before the fault limits, so a limit equal to the full body length
        // has no effect. A limit of 0 acts right after the head.
        if (sent_ >= total) return Finish();
        if (plan_.resetAfter && sent_ >= *plan_.resetAfter) return ResetConnection();
        if (plan_.closeAfter && sent_ >= *plan_.closeAfter) return CloseConnection();
        if (plan_.stallAfter && sent_ >= *plan_.stallAfter) return Stall();
        uint64_t n = std::min(total - sent_, kPieceBytes);
        if (plan_.trickleBytes > 0) n = std::min(n, plan_.trickleBytes);
        for (const auto& limit : {plan_.resetAfter, plan_.closeAfter, plan_.stallAfter}) {
            // Cuts the piece so that sending stops exactly at the limit. With resetAfter at
            // 300000, the pieces are 262144 and 37856 bytes, then the reset follows. The checks
            // above guarantee sent_ < limit, so the piece is never empty.
            if (limit) n = std::min(n, *limit - sent_);
        }
        Fill(static_cast<std::size_t>(n));
        asio::async_write(socket_, asio::buffer(piece_.data(), n),
                          [self = shared_from_this(), n](error_code ec, std::size_t) {
                              if (ec) return;
                              self->sent_ += n;
                              self->AfterPiece();
                          });
    }

    // Continues from the write's completion handler, so one piece at a time is in flight and
    // piece_ can be refilled.
    void AfterPiece() {
        if (plan_.trickleBytes == 0 || plan_.trickleInterval.count() <= 0) return WriteBody();
        timer_.expires_after(plan_.trickleInterval);
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec) self->WriteBody();
        });
    }

    void Fill(std::size_t n) {
        if (piece_.size() < n) piece_.resize(n);
        std::size_t fromContent = 0;
        // A piece can straddle the end of the content: its first part is read and the rest is
        // filler. Past the end nothing is read, and content may be null.
        if (sent_ < plan_.length) {
            fromContent = static_cast<std::size_t>(std::min<uint64_t>(n, plan_.length - sent_));
            plan_.content->Read(plan_.offset + sent_, piece_.data(), fromContent);
        }
        std::fill(piece_.begin() + fromContent, piece_.begin() + n, 'X');
        if (plan_.corrupt) {
            // Inverts filler as well as content, so no byte of the piece keeps its proper value.
            for (std::size_t i = 0; i < n; ++i) piece_[i] = static_cast<char>(~piece_[i]);
        }
    }

    void Finish() {
        if (!keepAlive_) return CloseConnection();
        // The next request is read only after the whole answer has been written, so answers leave
        // in request order.
        ReadRequest();
    }

    void CloseConnection() {
        error_code ignored;
        // Ends the sending side in an orderly way, so the client sees the end of the stream after
        // the bytes already sent.
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        // Dropping the last handler closes the socket.
    }

    void ResetConnection() {
        error_code ignored;
        // With linger on and a timeout of 0, close discards unsent data and sends RST. The option
        // has to be set before the close.
        socket_.set_option(asio::socket_base::linger(true, 0), ignored);
        socket_.close(ignored);
    }

    // Holds the connection open without sending, until the client goes away.
    void Stall() {
        // The pending read notices the client leaving and keeps the connection alive meanwhile;
        // whatever arrives is discarded.
        socket_.async_read_some(asio::buffer(drain_),
                                [self = shared_from_this()](error_code ec, std::size_t) {
                                    if (!ec) self->Stall();
                                });
    }

    void Forward() {
        const std::string target = std::string(request_.target()).substr(7);
        const std::size_t slash = target.find('/');
        const std::string hostPort = target.substr(0, slash);
        const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
        const std::size_t colon = hostPort.rfind(':');
        const std::string host = hostPort.substr(0, colon);
        const std::string portText = colon == std::string::npos ? "80" : hostPort.substr(colon + 1);
        // Text that is not a number gives 0, which the check below refuses.
        const unsigned long port = std::strtoul(portText.c_str(), nullptr, 10);
        // Tests never leave the machine: only servers on the loopback address are reachable.
        if ((host != "127.0.0.1" && host != "localhost") || port == 0 || port > 65535) {
            return AnswerBadGateway();
        }
        // The upstream server expects origin form, and the headers meant for the proxy itself are
        // removed.
        request_.target(path);
        request_.erase("Proxy-Connection");
        request_.erase(bhttp::field::proxy_authorization);
        // Each forwarded request uses an upstream connection of its own, so the upstream is told
        // to close it after answering.
        request_.keep_alive(false);
        upstream_.emplace(socket_.get_executor());
        upstream_->async_connect(
            tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<uint16_t>(port)),
            [self = shared_from_this()](error_code ec) {
                if (ec) return self->AnswerBadGateway();
                bhttp::async_write(*self->upstream_, self->request_,
                                   [self](error_code ec, std::size_t) {
                                       if (ec) return self->AnswerBadGateway();
                                       self->ReadUpstream();
                                   });
            });
    }

    void ReadUpstream() {
        upstreamParser_.emplace();
        upstreamParser_->body_limit(kMaxProxiedBody);
        bhttp::async_read(*upstream_, upstreamBuffer_, *upstreamParser_,
                          [self = shared_from_this()](error_code ec, std::size_t) {
                              // Nothing has been sent to the client yet, so a failed read can
                              // still become a complete 502.
                              if (ec) return self->AnswerBadGateway();
                              self->response_ = self->upstreamParser_->release();
                              // Replaces the upstream's connection choice with the client's, and
                              // prepare_payload then sets the length headers from the buffered
                              // body.
                              self->response_.keep_alive(self->keepAlive_);
                              self->response_.prepare_payload();
                              self->upstream_.reset();
                              bhttp::async_write(self->socket_, self->response_,
                                                 [self](error_code ec, std::size_t) {
                                                     if (!ec) self->Finish();
                                                 });
                          });
    }

    // Ends a failed forward with a fresh plan that carries no faults and goes through the normal
    // write path.
    void AnswerBadGateway() {
        upstream_.reset();
        plan_ = TextAnswer(502, keepAlive_);
        WriteHead();
    }

    Impl& impl_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    const uint64_t id_;
    // Kept between requests, since a read can take in bytes of the next request along with the
    // current one.
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    bhttp::request<bhttp::string_body> request_;
    bool keepAlive_ = true;
    Plan plan_;
    uint64_t sent_ = 0;
    std::vector<char> piece_;
    char drain_[1024];
    std::optional<tcp::socket> upstream_;
    beast::flat_buffer upstreamBuffer_;
    std::optional<bhttp::response_parser<bhttp::string_body>> upstreamParser_;
    bhttp::response<bhttp::string_body> response_;
};

void HttpServer::Impl::Accept() {
    acceptor_->async_accept([this](error_code ec, tcp::socket socket) {
        // Any other error skips this socket and goes on accepting.
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            // Sends small pieces at once, which trickled bodies rely on. A failure to set the
            // option is ignored.
            socket.set_option(tcp::no_delay(true), ec);
            uint64_t id = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                id = ++accepted_;
                ++open_;
            }
            changed_.notify_all();
            // The handler that Start registers holds the only lasting reference.
            std::make_shared<Connection>(*this, std::move(socket), id)->Start();
        }
        Accept();
    });
}

HttpServer::HttpServer() : impl_(std::make_shared<Impl>()) {}

HttpServer::~HttpServer() { Stop(); }

uint16_t HttpServer::Port() const { return impl_->Port(); }

std::string HttpServer::HostPort() const { return "127.0.0.1:" + std::to_string(Port()); }

std::string HttpServer::Url(const std::string& path) const { return "http://" + HostPort() + path; }

void HttpServer::Serve(const std::string& path, std::shared_ptr<const HttpContent> content,
                       const std::string& contentType) {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    // Replaces earlier content for the path. Answers already planned keep their own reference to
    // the old content.
    impl_->contents_[path] = {std::move(content), contentType};
}

void HttpServer::ServeBody(const std::string& path, std::string body,
                           const std::string& contentType) {
    Serve(path, HttpContent::FromString(std::move(body)), contentType);
}

void HttpServer::ServeFile(const std::string& path, const std::filesystem::path& file,
                           const std::string& contentType) {
    // The file is opened before the lock is taken, so if that throws, the path keeps what it
    // served before.
    Serve(path, HttpContent::FromFile(file), contentType);
}

void HttpServer::AddFault(HttpFault fault) {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    // Earlier faults win when several match. Numbering runs from the server's start, so a fault
    // for request 1 alone added after that request never applies.
    impl_->faults_.push_back(std::move(fault));
}

void HttpServer::ReleaseHeld() {
    // Posted because held_ and the timers belong to the server thread; the answers may go out
    // after this call returns. Connections already gone are skipped.
    impl_->Post([impl = impl_.get()] {
        for (const std::weak_ptr<Connection>& held : impl->held_) {
            if (const std::shared_ptr<Connection> connection = held.lock()) connection->Release();
        }
        impl->held_.clear();
    });
}

void HttpServer::ClearFaults() {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    // Answers already planned keep their fault, and held ones still wait for ReleaseHeld.
    impl_->faults_.clear();
}

void HttpServer::EnableForwardProxy() {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->forwardProxy_ = true;
}

uint64_t HttpServer::AcceptedConnections() const {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->accepted_;
}

uint64_t HttpServer::OpenConnections() const {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->open_;
}

std::vector<HttpCapture> HttpServer::Captures() const {
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->captures_;
}

bool HttpServer::WaitForCaptures(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->mutex_);
    // The condition is tested before waiting, so requests that have already arrived count. Returns
    // false when the timeout passes first.
    return impl_->changed_.wait_for(lock, timeout,
                                    [&] { return impl_->captures_.size() >= count; });
}

bool HttpServer::WaitForNoOpenConnections(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->mutex_);
    return impl_->changed_.wait_for(lock, timeout, [&] { return impl_->open_ == 0; });
}

void HttpServer::Stop() { impl_->Stop(); }

}  // namespace pmx::test
