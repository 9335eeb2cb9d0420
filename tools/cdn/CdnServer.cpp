/*
 * Serves one folder over loopback HTTP/1.1, with one listening port for the manifest host and one
 * for each node. Impl opens the folder, the log and all ports in its constructor, but no client is
 * handled until Run drives the io_context. Each accepted socket becomes a Connection, which cycles
 * through Read, OnRead, Send, SendFile and Pace, and asks Impl for the Answer and any fault to
 * inject. Handlers run on the single thread inside Run, so the log and the random generator need
 * no lock; Stop only posts to that thread.
 */
#include "tools/cdn/CdnServer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file/posix/ScopedDescriptor.h"
#include "tools/cdn/ByteRange.h"
#include "tools/cdn/ServedPath.h"
#include "tools/cdn/TlsServerContext.h"

namespace pmx::tools {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using file::posix::ScopedDescriptor;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// A client that sends nothing for this long is disconnected.
constexpr auto kIdleTimeout = std::chrono::seconds(60);
// A TLS handshake that takes longer than this is given up.
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
// Applies to the body of any request; a larger one makes the parser fail with body_limit, which is
// answered with 413.
constexpr std::size_t kMaxPostBytes = 1 << 20;
// Also the size of the buffer each connection allocates for itself.
constexpr std::size_t kFileBlockBytes = 256 * 1024;

// The comparison is case-sensitive, so "a.XML" is sent as application/octet-stream.
std::string ContentType(const std::string& name) {
    const std::string extension = std::filesystem::path(name).extension().string();
    if (extension == ".xml") return "application/xml";
    if (extension == ".json") return "application/json";
    return "application/octet-stream";
}

// Keeps a JSON-lines file valid whatever the sender's layout: line breaks are white space
// between JSON tokens (they cannot occur inside strings), so they become spaces.
std::string OneLine(std::string body) {
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    // Trailing breaks are already gone, so they leave no spaces behind: "{\n}\r\n" becomes "{
    // }\n". An empty body becomes an empty line.
    std::replace(body.begin(), body.end(), '\n', ' ');
    std::replace(body.begin(), body.end(), '\r', ' ');
    return body + "\n";
}

// What to send for one request: the head, then either `text` or `length` bytes of `file` from
// `offset`.
struct Answer {
    int status = 200;
    // Content-Length and Connection do not belong here; Send adds them to every answer.
    std::vector<std::pair<std::string, std::string>> fields;
    std::string text;
    // Null for a text answer. Shared, so the descriptor lives as long as some copy of the answer
    // does.
    std::shared_ptr<ScopedDescriptor> file;
    uint64_t offset = 0;
    // For a file this counts down as blocks are sent, while offset moves up.
    uint64_t length = 0;
    // An injected misbehaviour, and for a reset or stall the body byte it happens at.
    NodeFaults::Fault fault = NodeFaults::Fault::None;
    // Counted from the start of the answered body, not of the file: with offset 1000 and faultAt
    // 10, sending stops at file byte 1010.
    uint64_t faultAt = 0;
    uint64_t throttleBytesPerSecond = 0;
};

// The text/plain field is appended to whatever the caller passes, so a caller wanting another type
// has to replace the fields afterwards.
Answer TextAnswer(int status, std::string text,
                  std::vector<std::pair<std::string, std::string>> fields = {}) {
    Answer answer;
    answer.status = status;
    answer.fields = std::move(fields);
    answer.fields.emplace_back("Content-Type", "text/plain");
    answer.text = std::move(text);
    answer.length = answer.text.size();
    return answer;
}

// The body repeats the status line: 404 gives "404 Not Found" and a line break, 14 bytes.
Answer StatusAnswer(int status) {
    return TextAnswer(
        status, std::to_string(status) + " " +
                    std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(status))) + "\n");
}

}  // namespace

class CdnServer::Impl {
public:
    // Whatever keeps the server from starting is checked here and thrown as runtime_error, so a
    // constructed Impl already has its ports bound.
    explicit Impl(const CdnOptions& options)
        : options_(options),
          seed_(options.seed ? *options.seed : std::random_device()()),
          random_(seed_) {
        std::error_code error;
        // Links in the path of ROOT itself are resolved once, here; below it none are followed.
        const auto root = std::filesystem::canonical(options.root, error);
        if (error || !std::filesystem::is_directory(root)) {
            throw std::runtime_error("cannot serve '" + options.root + "': not a folder");
        }
        rootFolder_ = ScopedDescriptor::OpenFolder(root);
        if (!rootFolder_) {
            throw std::runtime_error("cannot serve '" + options.root +
                                     "': " + std::strerror(errno));
        }
        // Either name is enough to ask for TLS, so a lone certificate or key goes to Load instead
        // of quietly starting plain HTTP.
        if (!options.tlsCert.empty() || !options.tlsKey.empty()) {
            try {
                tls_ = TlsServerContext::Load(options.tlsCert, options.tlsKey);
            } catch (const std::invalid_argument& e) {
                throw std::runtime_error(e.what());
            }
        }
        if (!options.accessLog.empty()) {
            logFile_.open(options.accessLog, std::ios::app);
            if (!logFile_) throw std::runtime_error("cannot open '" + options.accessLog + "'");
        }
        // The bound is inclusive because index 0 is the manifest host: port 8000 with 3 nodes
        // binds 8000 to 8003. With port 0 each one gets its own free port.
        for (unsigned i = 0; i <= options.nodes; ++i) {
            const uint16_t port = options.port == 0 ? 0 : static_cast<uint16_t>(options.port + i);
            // The sum is computed as unsigned int and does not wrap at 16 bits: 65534 with 2 nodes
            // reaches 65536 and throws before the truncated value is used.
            if (options.port != 0 && options.port + i > 65535) {
                throw std::runtime_error("port " + std::to_string(options.port + i) +
                                         " is out of range");
            }
            Listen(port);
        }
    }

    // The ports as bound, still known after Stop().
    const std::vector<uint16_t>& Ports() const { return ports_; }
    uint64_t Seed() const { return seed_; }
    // The counters live in the context that all connections share, so these are totals over every
    // port: completed handshakes, and those that reused a session.
    CdnServer::TlsCounts Handshakes() const {
        if (!tls_) return {};
        SSL_CTX* context = tls_->native_handle();
        return {static_cast<uint64_t>(SSL_CTX_sess_accept_good(context)),
                static_cast<uint64_t>(SSL_CTX_sess_hits(context))};
    }

    void StopOnSignals() {
        signals_.emplace(io_, SIGINT, SIGTERM);
        // A cancelled wait arrives with an error, so the cancel in StopNow does not trigger a
        // second stop.
        signals_->async_wait([this](const boost::system::error_code& ec, int) {
            if (!ec) StopNow();
        });
    }

    void Run() { io_.run(); }

    // Posted rather than called, so the acceptors are closed on the server thread even when the
    // caller is on another. A Stop before Run takes effect once Run starts.
    void Stop() {
        asio::post(io_, [this] { StopNow(); });
    }

    // Below: the server thread.
    std::ostream& Log() { return logFile_.is_open() ? logFile_ : std::cerr; }

    Answer Respond(const bhttp::request<bhttp::string_body>& request, const std::string& client);
    // Draws the misbehaviour, if any, of a body answered on `port`.
    void InjectFault(uint16_t port, Answer& answer);

private:
    void Listen(uint16_t port) {
        tcp::acceptor& acceptor = acceptors_.emplace_back(io_);
        boost::system::error_code ec;
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
        acceptor.open(endpoint.protocol(), ec);
        // Each step runs only if the previous ones succeeded, so ec holds the first failure.
        // Reusing the address lets a restarted server bind a port that still has old connections
        // in TIME_WAIT.
        if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                     ec.message());
        }
        // Read back from the socket because port 0 is replaced by a real number on binding. The
        // order matters: the position in ports_ is the node number, with the manifest host first.
        ports_.push_back(acceptor.local_endpoint().port());
        Accept(acceptor);
    }

    void Accept(tcp::acceptor& acceptor);
    void Serve(tcp::socket socket, uint16_t port);

    void StopNow() {
        for (auto& acceptor : acceptors_) acceptor.close();
        if (signals_) signals_->cancel();
        // Run returns without waiting for transfers under way; their handlers, and the connections
        // these own, are destroyed with io_.
        io_.stop();
    }

    Answer FileAnswer(const bhttp::request<bhttp::string_body>& request);
    Answer Analytics(const std::string& body);

    // A copy, so the caller's options need not outlive the server.
    const CdnOptions options_;
    // Must stay declared before random_, which is initialised from it.
    const uint64_t seed_;
    std::mt19937_64 random_;
    // Every file is opened below this, so a link swapped in after start leads nowhere.
    ScopedDescriptor rootFolder_;
    std::ofstream logFile_;
    // Null: plain HTTP on every port.
    std::shared_ptr<asio::ssl::context> tls_;
    std::vector<uint16_t> ports_;
    // Declared before everything that holds handlers, so it is destroyed last.
    asio::io_context io_{1};
    // A deque because the accept handlers keep references to the elements, and emplace_back on a
    // vector could move them.
    std::deque<tcp::acceptor> acceptors_;
    // Filled only by StopOnSignals, so a server used without it leaves the process's signal
    // handling alone.
    std::optional<asio::signal_set> signals_;
};

// One client connection: reads requests one after another and answers each in full before
// reading the next, over a plain TCP stream or TLS on top of one (after its handshake). Owned by
// its pending handlers; lives on the server thread.
template <typename Stream>
class CdnServer::Connection : public std::enable_shared_from_this<Connection<Stream>> {
public:
    // `streamArgs` build the stream: the accepted socket, and for TLS the server's context.
    template <typename... StreamArgs>
    Connection(Impl& server, uint16_t port, StreamArgs&&... streamArgs)
        : server_(server), stream_(std::forward<StreamArgs>(streamArgs)...), port_(port) {
        boost::system::error_code ec;
        // Asked once and kept for the log and the geolocation answer, since the address can no
        // longer be read after a disconnect. If the client has already gone, "?" stands in.
        const auto remote = Socket().remote_endpoint(ec);
        client_ = ec ? "?" : remote.address().to_string() + ":" + std::to_string(remote.port());
    }

    // Separate from the constructor because shared_from_this needs a shared_ptr that already owns
    // the object.
    void Start() {
        // Has to be a compile-time branch: a plain stream has no async_handshake to compile
        // against.
        if constexpr (std::is_same_v<Stream, PlainStream>) {
            Read();
        } else {
            Lowest().expires_after(kHandshakeTimeout);
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (ec) return self->Close();
                                        self->Read();
                                    });
        }
    }

private:
    using std::enable_shared_from_this<Connection<Stream>>::shared_from_this;

    // Deadlines and socket options belong to the TCP stream, which for TLS lies beneath the
    // encrypted one.
    beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }
    tcp::socket& Socket() { return Lowest().socket(); }

    void Read() {
        // A parser handles one message only, so each request gets a new one. buffer_ is kept, as
        // it may already hold the start of a pipelined request.
        parser_.emplace();
        parser_->body_limit(kMaxPostBytes);
        // Set once per request, so it covers both the wait for the request and its complete
        // arrival.
        Lowest().expires_after(kIdleTimeout);
        bhttp::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        if (ec == bhttp::error::end_of_stream) return Close();
        if (ec == bhttp::error::body_limit) {
            // The rest of the oversized body is still unread and would be taken for the next
            // request, so the connection has to end after this answer.
            keepAlive_ = false;
            return Send(StatusAnswer(413), "POST", "?");
        }
        // Malformed requests and expired deadlines end here, without an answer.
        if (ec) return Close();
        const auto& request = parser_->get();
        keepAlive_ = request.keep_alive();
        head_ = request.method() == bhttp::verb::head;
        Answer answer = server_.Respond(request, client_);
        // HEAD is skipped and takes no random draw, so such requests do not shift a seeded fault
        // sequence.
        if (!head_) server_.InjectFault(port_, answer);
        Send(std::move(answer), std::string(request.method_string()),
             std::string(request.target()));
    }

    void Send(Answer answer, const std::string& method, const std::string& target) {
        answer_ = std::move(answer);
        // Written before anything is sent, so the size is the one promised, even if a fault cuts
        // the body short. A range of the last 100 bytes of 1000 ends in "206 100 from=900".
        server_.Log() << "127.0.0.1:" << port_ << " " << client_ << " \"" << method << " " << target
                      << "\" " << answer_.status << " " << (head_ ? 0 : answer_.length)
                      << (answer_.status == 206 && !head_
                              ? " from=" + std::to_string(answer_.offset)
                              : std::string())
                      << (answer_.fault == NodeFaults::Fault::None
                              ? ""
                              : std::string(" fault=") + FaultName(answer_.fault))
                      << std::endl;
        std::string head =
            "HTTP/1.1 " + std::to_string(answer_.status) + " " +
            std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(answer_.status))) +
            "\r\n";
        for (const auto& [name, value] : answer_.fields) head += name + ": " + value + "\r\n";
        // Has to come before length is cleared for HEAD below, so that HEAD announces the same
        // size as GET.
        head += "Content-Length: " + std::to_string(answer_.length) + "\r\n";
        head += keepAlive_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        // Text travels in the same write as the head; only file content needs SendFile.
        if (!head_) head += answer_.text;
        if (head_) answer_.length = 0;
        out_ = std::move(head);
        sent_ = 0;
        bodyStart_ = std::chrono::steady_clock::now();
        // Lifts the deadline set by Read, which would otherwise cut off a download lasting longer
        // than a minute.
        Lowest().expires_never();
        // The buffer only refers to out_, so out_ is a member and must not change until the
        // handler runs.
        asio::async_write(stream_, asio::buffer(out_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->Close();
                              self->SendFile();
                          });
    }

    // Sends the file part of the answer one block at a time, then reads the next request.
    void SendFile() {
        // Also the way out for text and HEAD answers. Clearing the answer lets go of the file
        // before the connection waits for another request.
        if (!answer_.file || answer_.length == 0) {
            answer_ = {};
            return keepAlive_ ? Read() : Close();
        }
        // Checked before the block size, which would be 0 at this point and make the read look
        // like the end of the file.
        if (AtFaultPoint()) return answer_.fault == NodeFaults::Fault::Reset ? Reset() : Stall();
        const ssize_t got = ::pread(answer_.file->Get(), block_.data(), NextBlockSize(),
                                    static_cast<off_t>(answer_.offset));
        if (got <= 0) return Close();  // the file shrank or failed: the length cannot be kept
        // Only file bytes are inverted, 0x0F becoming 0xF0; the head and the length stay correct,
        // so just a content check can notice.
        if (answer_.fault == NodeFaults::Fault::Corrupt) {
            for (ssize_t i = 0; i < got; ++i) block_[i] = static_cast<char>(~block_[i]);
        }
        answer_.offset += static_cast<uint64_t>(got);
        answer_.length -= static_cast<uint64_t>(got);
        sent_ += static_cast<uint64_t>(got);
        asio::async_write(stream_, asio::buffer(block_.data(), static_cast<std::size_t>(got)),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->Close();
                              self->Pace();
                          });
    }

    std::size_t NextBlockSize() const {
        uint64_t want = std::min<uint64_t>(answer_.length, block_.size());
        if (answer_.fault == NodeFaults::Fault::Reset ||
            answer_.fault == NodeFaults::Fault::Stall) {
            // Ends a block exactly at the fault: with faultAt 300000 the blocks are 262144 and
            // 37856 bytes. The subtraction cannot wrap, as no block goes past faultAt.
            want = std::min(want, answer_.faultAt - sent_);
        }
        // About twenty blocks a second keep a throttled body smooth.
        const uint64_t rate = answer_.throttleBytesPerSecond;
        // A rate of 10000 gives blocks of 500 bytes. Rates below 20 would round to 0, and an empty
        // read closes the connection, hence the minimum of 1.
        if (rate != 0) want = std::min(want, std::max<uint64_t>(rate / 20, 1));
        return static_cast<std::size_t>(want);
    }

    // faultAt is below the body length, so it is met before the body is complete; at 0 the client
    // gets the head and no body byte.
    bool AtFaultPoint() const {
        return (answer_.fault == NodeFaults::Fault::Reset ||
                answer_.fault == NodeFaults::Fault::Stall) &&
               sent_ == answer_.faultAt;
    }

    // Holds a throttled body back until its rate allows the next block.
    void Pace() {
        const uint64_t rate = answer_.throttleBytesPerSecond;
        if (rate == 0) return SendFile();
        // Measured from the start of the body, so delays do not add up: 500 bytes at 10000 per
        // second are due after 50000 microseconds. A time already past fires at once, which lets a
        // late body catch up.
        timer_.expires_at(bodyStart_ + std::chrono::microseconds(sent_ * 1000000 / rate));
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->Close();
            self->SendFile();
        });
    }

    // A reset (RST) rather than an orderly close, as a failing network path would give.
    void Reset() {
        beast::error_code ignored;
        // Lingering for zero seconds is what makes close drop unsent data and send RST, so it has
        // to be set first.
        Socket().set_option(asio::socket_base::linger(true, 0), ignored);
        Socket().close(ignored);
    }

    // Sends nothing more and keeps the connection until the client gives up.
    void Stall() {
        // This read completes when the client disconnects, but also if it sends another byte. It
        // goes to the raw socket, outside the stream's deadlines and TLS.
        Socket().async_read_some(
            asio::buffer(stallByte_),
            [self = shared_from_this()](beast::error_code, std::size_t) { self->Close(); });
    }

    // Starts no new operation, so the connection is destroyed when the handler that called this
    // lets go of it. The shutdown error is ignored because the peer may be gone already.
    void Close() {
        beast::error_code ignored;
        Socket().shutdown(tcp::socket::shutdown_both, ignored);
        Lowest().close();
    }

    Impl& server_;
    Stream stream_;
    const uint16_t port_;
    std::string client_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    bool keepAlive_ = true;
    bool head_ = false;
    Answer answer_;
    // Body bytes of the current answer sent so far, and when its body began.
    uint64_t sent_ = 0;
    std::chrono::steady_clock::time_point bodyStart_;
    // Takes its executor from stream_, which therefore has to be declared earlier.
    asio::steady_timer timer_{stream_.get_executor()};
    std::array<char, 1> stallByte_{};
    std::string out_;
    std::vector<char> block_ = std::vector<char>(kFileBlockBytes);
};

void CdnServer::Impl::Accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](beast::error_code ec, tcp::socket socket) {
        // Closing the acceptor in StopNow aborts the wait and ends the loop. Other errors lose
        // only that one client, and accepting goes on.
        if (ec == asio::error::operation_aborted) return;
        if (!ec) Serve(std::move(socket), acceptor.local_endpoint().port());
        Accept(acceptor);
    });
}

void CdnServer::Impl::Serve(tcp::socket socket, uint16_t port) {
    if (tls_) {
        // The temporary pointer is gone after this statement; from then on the handler queued by
        // Start keeps the connection alive.
        std::make_shared<Connection<TlsStream>>(*this, port, std::move(socket), *tls_)->Start();
    } else {
        std::make_shared<Connection<PlainStream>>(*this, port, std::move(socket))->Start();
    }
}

Answer CdnServer::Impl::Respond(const bhttp::request<bhttp::string_body>& request,
                                const std::string& client) {
    const bhttp::verb method = request.method();
    const std::string target(request.target());
    // A POST is taken as analytics whatever its target, so this comes before any look at the path.
    if (method == bhttp::verb::post) return Analytics(request.body());
    if (method != bhttp::verb::get && method != bhttp::verb::head) {
        Answer answer = StatusAnswer(405);
        answer.fields.emplace_back("Allow", "GET, HEAD, POST");
        return answer;
    }
    if (target.substr(0, target.find('?')) == "/geo-location") {
        // Drops the port after the last colon; a client noted as "?" has none and stays as it is.
        const std::string ip = client.substr(0, client.rfind(':'));
        Answer answer = TextAnswer(
            200, "{\"ip\":\"" + ip + "\",\"country_code\":\"" + options_.country + "\"}\n");
        // Replaces the fields rather than adding to them, as the answer would otherwise carry two
        // Content-Type lines.
        answer.fields = {{"Content-Type", "application/json"}};
        return answer;
    }
    return FileAnswer(request);
}

Answer CdnServer::Impl::FileAnswer(const bhttp::request<bhttp::string_body>& request) {
    const auto parts = ServedPath::Parts(std::string(request.target()));
    if (!parts) return StatusAnswer(400);
    // No link on the way is followed, and O_NONBLOCK keeps a FIFO from holding the one I/O
    // thread in open(); only a regular file is served.
    ScopedDescriptor opened = rootFolder_.OpenBelow(*parts, O_RDONLY | O_NONBLOCK);
    // Every failure other than a denied permission reads as 404, a refused link included.
    if (!opened) return StatusAnswer(errno == EACCES ? 403 : 404);
    struct stat info {};
    // Asks the open descriptor, not the path, so type and size belong to the very file that will
    // be sent even if the name is replaced meanwhile.
    if (::fstat(opened.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return StatusAnswer(404);
    auto file = std::make_shared<ScopedDescriptor>(std::move(opened));
    const auto size = static_cast<uint64_t>(info.st_size);
    const auto header = request.find(bhttp::field::range);
    const ByteRange range = header == request.end()
                                ? ByteRange{}
                                : ByteRange::Parse(std::string(header->value()), size);
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        return TextAnswer(416, "", {{"Content-Range", "bytes */" + std::to_string(size)}});
    }
    Answer answer;
    answer.fields = {{"Content-Type", ContentType(parts->empty() ? "" : parts->back())},
                     {"Accept-Ranges", "bytes"}};
    answer.file = std::move(file);
    answer.length = size;
    if (range.kind == ByteRange::Kind::Partial) {
        answer.status = 206;
        answer.offset = range.first;
        // Both ends are inclusive: 0 to 99 is 100 bytes.
        answer.length = range.last - range.first + 1;
        answer.fields.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                        std::to_string(range.last) + "/" +
                                                        std::to_string(size));
    }
    return answer;
}

void CdnServer::Impl::InjectFault(uint16_t port, Answer& answer) {
    const auto index = std::find(ports_.begin(), ports_.end(), port) - ports_.begin();
    const auto faults = options_.nodeFaults.find(static_cast<unsigned>(index));
    // The manifest host is never disturbed, and answers without a file, such as 404 or the
    // geolocation, pass untouched and use no random draw.
    if (index == 0 || faults == options_.nodeFaults.end() || !answer.file) return;
    answer.throttleBytesPerSecond = faults->second.throttleBytesPerSecond;
    answer.fault = faults->second.Draw(random_);
    if (answer.fault == NodeFaults::Fault::Unavailable) {
        // The new answer drops the file and the throttle, and also the fault, which is set again
        // so that the log still names it.
        answer = StatusAnswer(503);
        answer.fault = NodeFaults::Fault::Unavailable;
    } else if (answer.fault == NodeFaults::Fault::Reset ||
               answer.fault == NodeFaults::Fault::Stall) {
        // An empty body has no byte to fail at, and length - 1 would wrap in the draw below.
        if (answer.length == 0) {
            answer.fault = NodeFaults::Fault::None;
        } else {
            answer.faultAt = std::uniform_int_distribution<uint64_t>(0, answer.length - 1)(random_);
        }
    }
}

Answer CdnServer::Impl::Analytics(const std::string& body) {
    if (!options_.analyticsFile.empty()) {
        // Opened anew for each POST, so a file moved away between posts is created again.
        std::ofstream sink(options_.analyticsFile, std::ios::app | std::ios::binary);
        sink << OneLine(body);
        // Flushed before the check, so a full disk shows up as a 500 for this very post; a file
        // that could not be opened ends the same way.
        sink.flush();
        if (!sink) return StatusAnswer(500);
    }
    return TextAnswer(200, "");
}

CdnServer::CdnServer(const CdnOptions& options) : impl_(std::make_unique<Impl>(options)) {}

// Defined here because unique_ptr needs the complete Impl to destroy it.
CdnServer::~CdnServer() = default;

// There is always a first port, since the constructor binds the manifest host even with zero
// nodes.
uint16_t CdnServer::ManifestPort() const { return impl_->Ports().front(); }

std::vector<uint16_t> CdnServer::NodePorts() const {
    return {impl_->Ports().begin() + 1, impl_->Ports().end()};
}

uint64_t CdnServer::Seed() const { return impl_->Seed(); }

CdnServer::TlsCounts CdnServer::Handshakes() const { return impl_->Handshakes(); }

void CdnServer::StopOnSignals() { impl_->StopOnSignals(); }

void CdnServer::Run() { impl_->Run(); }

void CdnServer::Stop() { impl_->Stop(); }

}  // namespace pmx::tools
