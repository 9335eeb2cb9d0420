/*
 * Tests the CDN tool in layers: the range and path parsers from tables, the server over real
 * loopback connections, the command line, and the built program under signals. A server test fills
 * a TempFolder, sets CdnOptions with port 0, starts a RunningCdn and asks it for its ports;
 * requests then go through Fetch or, for a kept-alive connection, a Beast stream of its own. The
 * folder is declared before the server, so it is still there while the server shuts down. Several
 * tests also read the access log to see what the server recorded.
 */
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/file/FileTestSupport.h"
#include "tests/support/tls/TestCertificates.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/cdn/ByteRange.h"
#include "tools/cdn/CdnCommandLine.h"
#include "tools/cdn/CdnServer.h"
#include "tools/cdn/ServedPath.h"

namespace pmx::tools {
namespace {

using file::test::TempFolder;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using Kind = ByteRange::Kind;

// Both ends of a range are inclusive and the last is cut to size - 1, so 95-200 of 100 becomes
// 95-99. A suffix counts from the end: -10 of 100 starts at 100 - 10 = 90, and -200 is cut to the
// whole body yet stays Partial. A start at or past the size is Unsatisfiable, even one too large
// for 64 bits, and an empty body satisfies no range.
TEST(ByteRangeTest, SingleRangesAgainstTheSize) {
    const struct {
        const char* header;
        uint64_t size;
        Kind kind;
        uint64_t first;
        uint64_t last;
    } cases[] = {
        {"bytes=0-9", 100, Kind::Partial, 0, 9},
        {"bytes=90-", 100, Kind::Partial, 90, 99},
        {"bytes=95-200", 100, Kind::Partial, 95, 99},
        {"bytes=99-99", 100, Kind::Partial, 99, 99},
        {"bytes=-10", 100, Kind::Partial, 90, 99},
        {"bytes=-200", 100, Kind::Partial, 0, 99},
        {"bytes=100-", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=100-200", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=99999999999999999999999-", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=-5", 0, Kind::Unsatisfiable, 0, 0},
        // Reversed, malformed and multi-range headers are ignored: the whole body.
        {"bytes=9-0", 100, Kind::Whole, 0, 0},
        {"bytes=0-1,5-6", 100, Kind::Whole, 0, 0},
        {"bytes=a-b", 100, Kind::Whole, 0, 0},
        {"bytes=1-2x", 100, Kind::Whole, 0, 0},
        {"bytes=+1-2", 100, Kind::Whole, 0, 0},
        {"bytes= 0-1", 100, Kind::Whole, 0, 0},
        {"bytes=", 100, Kind::Whole, 0, 0},
        {"bytes=-", 100, Kind::Whole, 0, 0},
        {"bytes=5", 100, Kind::Whole, 0, 0},
        {"items=0-1", 100, Kind::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        const ByteRange range = ByteRange::Parse(c.header, c.size);
        EXPECT_EQ(range.kind, c.kind) << c.header << " of " << c.size;
        // The zeros in the Whole and Unsatisfiable rows are fillers, so first and last are
        // compared for Partial alone.
        if (c.kind == Kind::Partial) {
            EXPECT_EQ(range.first, c.first) << c.header;
            EXPECT_EQ(range.last, c.last) << c.header;
        }
    }
}

// Parts drops the query, splits the target into names and decodes the percent escapes; empty names
// from doubled slashes vanish. "/" is accepted with no parts, which differs from a refusal, where
// the optional is empty. Dot names are refused plain or escaped, as are a backslash, a NUL, a
// broken escape and a target without a leading slash.
TEST(ServedPathTest, NothingOutsideTheRootBySpelling) {
    const struct {
        const char* target;
        bool accepted;
        std::vector<std::string> parts;  // when accepted
    } cases[] = {
        {"/a", true, {"a"}},
        {"/sub/b%20c?x=/../y", true, {"sub", "b c"}},
        {"//sub//b%20c", true, {"sub", "b c"}},
        {"/", true, {}},
        // Spelled like any name: whether a link stands there is the server's to find out.
        {"/out", true, {"out"}},
        {"/up/secret", true, {"up", "secret"}},
        {"/../secret", false, {}},
        {"/sub/../a", false, {}},
        {"/./a", false, {}},
        {"/%2e%2e/secret", false, {}},
        {"/%2E%2e%2fsecret", false, {}},
        {"/sub%2f%2e%2e%2f%2e%2e%2fsecret", false, {}},
        {"/..%5csecret", false, {}},
        {"/a%00", false, {}},
        {"/a%zz", false, {}},
        {"/a%2", false, {}},
        {"a", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        const auto parts = ServedPath::Parts(c.target);
        // Stops the test on a mismatch, since reading *parts from an empty optional below would be
        // undefined.
        ASSERT_EQ(parts.has_value(), c.accepted) << c.target;
        if (c.accepted) {
            EXPECT_EQ(*parts, c.parts) << c.target;
        }
    }
}

// The server on ephemeral ports, serving on a thread of its own until the test ends.
class RunningCdn {
public:
    // The server is fully built, with its ports known, before the thread calls Run. If building it
    // throws, no thread has been started.
    explicit RunningCdn(const CdnOptions& options)
        : server_(options), thread_([this] { server_.Run(); }) {}
    // Stop has to come before join, which otherwise waits for a Run that has no reason to return.
    // The join is needed because destroying a joinable std::thread terminates the process.
    ~RunningCdn() {
        server_.Stop();
        thread_.join();
    }
    CdnServer& Server() { return server_; }

private:
    // Declared before thread_ on purpose: members are built in this order, and the thread uses
    // server_ at once.
    CdnServer server_;
    std::thread thread_;
};

// One request and the answer it must get. An empty range or body is not sent, and an empty
// contentRange means the answer must carry no such header.
struct Exchange {
    bhttp::verb method;
    std::string target;
    std::string range;
    std::string body;
    int status;
    std::string expectedBody;
    std::string contentRange;
};

TEST(CdnServerTest, AnswersOnOneKeptAliveConnection) {
    TempFolder folder;
    std::string bytes(5000, '\0');
    // Each byte depends on its offset, so a slice taken from a wrong place shows up: the range
    // from 1000 must begin with 1000 % 253 = 241. The pattern repeats only every 253 bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 253);
    folder.Write("root/packages/p/k/1/bin/a b.dat", bytes);
    folder.Write("root/manifests/k/current.xml", "<package/>");
    folder.Write("secret", "s");
    // A link inside the root to a file outside it; the /link row below expects 404 for it.
    std::filesystem::create_symlink(folder / "secret", folder / "root/link");
    CdnOptions options;
    options.root = folder / "root";
    options.port = 0;
    options.nodes = 2;
    options.country = "DE";
    options.analyticsFile = folder / "analytics.jsonl";
    options.accessLog = folder / "access.log";
    RunningCdn cdn(options);
    // Two nodes are needed because the loop below indexes NodePorts()[1].
    ASSERT_EQ(cdn.Server().NodePorts().size(), 2u);

    const std::string file = "/packages/p/k/1/bin/a%20b.dat";
    const std::vector<Exchange> exchanges = {
        {bhttp::verb::get, file, "", "", 200, bytes, ""},
        {bhttp::verb::get, file, "bytes=1000-1999", "", 206, bytes.substr(1000, 1000),
         "bytes 1000-1999/5000"},
        {bhttp::verb::get, file, "bytes=4990-", "", 206, bytes.substr(4990),
         "bytes 4990-4999/5000"},
        {bhttp::verb::get, file, "bytes=-3", "", 206, bytes.substr(4997), "bytes 4997-4999/5000"},
        {bhttp::verb::get, file, "bytes=5000-", "", 416, "", "bytes */5000"},
        {bhttp::verb::get, file, "bytes=9-1", "", 200, bytes, ""},
        {bhttp::verb::get, file, "bytes=0-1,4-5", "", 200, bytes, ""},
        {bhttp::verb::head, file, "bytes=0-9", "", 206, "", "bytes 0-9/5000"},
        {bhttp::verb::get, "/manifests/k/current.xml", "", "", 200, "<package/>", ""},
        {bhttp::verb::get, "/geo-location", "", "", 200,
         "{\"ip\":\"127.0.0.1\",\"country_code\":\"DE\"}\n", ""},
        {bhttp::verb::get, "/missing", "", "", 404, "404 Not Found\n", ""},
        {bhttp::verb::get, "/packages", "", "", 404, "404 Not Found\n", ""},
        {bhttp::verb::get, "/link", "", "", 404, "404 Not Found\n", ""},
        {bhttp::verb::get, "/packages/%2e%2e/%2e%2e/secret", "", "", 400, "400 Bad Request\n", ""},
        {bhttp::verb::get, "/../secret", "", "", 400, "400 Bad Request\n", ""},
        {bhttp::verb::put, file, "", "x", 405, "405 Method Not Allowed\n", ""},
        {bhttp::verb::post, "/analytics", "", "{\"a\":1}", 200, "", ""},
        {bhttp::verb::post, "/analytics", "", "{\n \"b\": 2\n}\n", 200, "", ""},
    };
    // The manifest port and the second node run through the same list, so both must serve files
    // alike.
    for (const uint16_t port : {cdn.Server().ManifestPort(), cdn.Server().NodePorts()[1]}) {
        asio::io_context io;
        beast::tcp_stream stream(io);
        stream.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
        // Shared by all answers on the connection, because a read may take in bytes beyond the
        // current answer.
        beast::flat_buffer buffer;
        for (const Exchange& e : exchanges) {
            // Posts go to the manifest port alone, so the analytics file ends up with exactly two
            // lines.
            if (e.method == bhttp::verb::post && port != cdn.Server().ManifestPort()) continue;
            bhttp::request<bhttp::string_body> request(e.method, e.target, 11);
            request.set(bhttp::field::host, "127.0.0.1");
            if (!e.range.empty()) request.set(bhttp::field::range, e.range);
            if (!e.body.empty()) request.body() = e.body;
            request.prepare_payload();
            bhttp::write(stream, request);
            bhttp::response_parser<bhttp::string_body> parser;
            parser.body_limit(1 << 20);
            // A HEAD answer declares a length but sends no body. Without the skip the parser would
            // wait for bytes that never come.
            parser.skip(e.method == bhttp::verb::head);
            bhttp::read(stream, buffer, parser);
            const auto& response = parser.get();
            const std::string what = std::string(bhttp::to_string(e.method)) + " " + e.target +
                                     " " + e.range + " on " + std::to_string(port);
            EXPECT_EQ(response.result_int(), static_cast<unsigned>(e.status)) << what;
            EXPECT_EQ(response.body(), e.expectedBody) << what;
            // Must hold after errors such as 400, 405 and 416 too, as the next request goes over
            // the same connection.
            EXPECT_TRUE(response.keep_alive()) << what;
            if (e.method == bhttp::verb::head) {
                // The length is that of the range a GET would have sent: 0-9 is 10 bytes.
                EXPECT_EQ(response[bhttp::field::content_length], "10") << what;
            }
            const auto contentRange = response.find(bhttp::field::content_range);
            EXPECT_EQ(contentRange == response.end() ? "" : std::string(contentRange->value()),
                      e.contentRange)
                << what;
        }
    }
    // Each posted body becomes one line. In the second, the line break after the brace turns into
    // a space next to the one already there, giving two, and the final line break adds no space
    // before the record's own.
    EXPECT_EQ(folder.Read("analytics.jsonl"), "{\"a\":1}\n{  \"b\": 2 }\n");
    const std::string log = folder.Read("access.log");
    // The server is still running here, so the lines have to reach the file without waiting for
    // shutdown. The number after the status is the body length sent, which is 0 for HEAD.
    EXPECT_NE(log.find("\"GET " + file + "\" 206 1000 from=1000\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\"HEAD " + file + "\" 206 0\n"), std::string::npos) << log;
}

// One GET of `target` with `range` on a fresh connection that gives up after `patience`. The
// body holds what arrived; complete says whether all the declared body did.
struct Fetched {
    int status = 0;
    std::string body;
    bool complete = false;
};

// A broken or timed-out read is reported through complete instead of an exception, so a test can
// examine the partial body. The range header is sent in each call, which is why successful file
// requests in the tests below answer 206 rather than 200.
Fetched Fetch(uint16_t port, const std::string& target, const std::string& range,
              std::chrono::seconds patience = std::chrono::seconds(60)) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
    bhttp::request<bhttp::empty_body> request(bhttp::verb::get, target, 11);
    request.set(bhttp::field::host, "127.0.0.1");
    request.set(bhttp::field::range, range);
    bhttp::write(stream, request);
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    // 1 << 24 is 16 MiB, well above the 150000 bytes of the largest range fetched here.
    parser.body_limit(1 << 24);
    // The stream's time limit holds for asynchronous reads only.
    stream.expires_after(patience);
    beast::error_code ec;
    // The handler only keeps the error; whatever was parsed before it stays in parser.
    bhttp::async_read(stream, buffer, parser,
                      [&ec](beast::error_code error, std::size_t) { ec = error; });
    // Returns once the single read has finished, failed or run out of time, so ec and parser are
    // final below.
    io.run();
    Fetched fetched;
    fetched.status = static_cast<int>(parser.get().result_int());
    fetched.body = parser.get().body();
    fetched.complete = !ec && parser.is_done();
    return fetched;
}

// Each of the five nodes gets one fault of its own. At 100 percent a fault hits every request, so
// the outcome does not hang on the seed.
TEST(CdnServerTest, NodesMisbehaveAsTold) {
    TempFolder folder;
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    folder.Write("root/f", bytes);
    CdnOptions options;
    options.root = folder / "root";
    options.port = 0;
    options.nodes = 5;
    options.accessLog = folder / "access.log";
    options.seed = 7;
    const char* specs[] = {"503=100", "corrupt=100", "reset=100", "stall=100", "throttle=4000000"};
    for (unsigned node = 1; node <= 5; ++node) {
        // Nodes are numbered from 1 while specs and NodePorts start at 0: node 2 takes specs[1]
        // and answers on nodes[1]. Apply returns an empty string when the spec is accepted.
        ASSERT_EQ(options.nodeFaults[node].Apply(specs[node - 1]), "");
    }
    RunningCdn cdn(options);
    const std::vector<uint16_t> nodes = cdn.Server().NodePorts();
    // Inclusive ends: 150999 - 1000 + 1 = 150000 bytes, the length of expected.
    const std::string range = "bytes=1000-150999";
    const std::string expected = bytes.substr(1000, 150000);
    std::string inverted = expected;
    // A corrupting node flips every bit of the body but keeps its length, so the transfer still
    // completes and only the content tells.
    for (char& c : inverted) c = static_cast<char>(~c);

    EXPECT_EQ(Fetch(nodes[0], "/f", range).status, 503);
    const Fetched corrupt = Fetch(nodes[1], "/f", range);
    EXPECT_TRUE(corrupt.complete);
    EXPECT_EQ(corrupt.body, inverted);
    const Fetched reset = Fetch(nodes[2], "/f", range);
    // The connection breaks off before the end, and what did arrive must be a correct prefix. How
    // much arrives is not fixed.
    EXPECT_FALSE(reset.complete);
    EXPECT_LT(reset.body.size(), expected.size());
    EXPECT_EQ(reset.body, expected.substr(0, reset.body.size()));
    // A stalled body never completes; the client's patience only bounds the test.
    const Fetched stall = Fetch(nodes[3], "/f", range, std::chrono::seconds(2));
    EXPECT_FALSE(stall.complete);
    EXPECT_EQ(stall.body, expected.substr(0, stall.body.size()));
    // At 4000000 bytes per second 150000 bytes need about 0.04 seconds, so the limit hardly slows
    // the test. What is checked is that the body arrives whole and unchanged, not its pace.
    const Fetched throttled = Fetch(nodes[4], "/f", range);
    EXPECT_TRUE(throttled.complete);
    EXPECT_EQ(throttled.body, expected);
    // The manifest host never misbehaves.
    EXPECT_EQ(Fetch(cdn.Server().ManifestPort(), "/f", range).body, expected);

    const std::string log = folder.Read("access.log");
    // The four faults that spoil an answer are each named in the log; the throttle is not looked
    // for.
    for (const char* fault : {" fault=503", " fault=corrupt", " fault=reset", " fault=stall"}) {
        EXPECT_NE(log.find(fault), std::string::npos) << fault << "\n" << log;
    }
}

// A served root with a file inside, and beside it a secret file and a folder holding one.
struct RootWithSecrets {
    // The two files named f differ in content, so a body shows which side of the root it came
    // from. A test declares this before its RunningCdn, since the served folder is removed with
    // it.
    RootWithSecrets() {
        folder.Write("root/a.xml", "a");
        folder.Write("root/sub/f", "inside");
        folder.Write("secret", "s");
        folder.Write("outside/f", "outside");
        options.root = folder / "root";
        options.port = 0;
    }
    TempFolder folder;
    CdnOptions options;
};

// Links are refused wherever they lead: two point outside the root and two to things inside that
// are served under their own names. Both links to folders are tried as a middle part of the path,
// not just as its end.
TEST(CdnServerTest, ServesNoLink) {
    RootWithSecrets tree;
    const std::string root = tree.folder / "root";
    std::filesystem::create_symlink(tree.folder / "secret", root + "/out");
    std::filesystem::create_symlink(tree.folder / "outside", root + "/outdir");
    // A relative link target is resolved from the link's own folder, so this one means root/a.xml.
    std::filesystem::create_symlink("a.xml", root + "/in");
    std::filesystem::create_symlink("sub", root + "/indir");
    // The root itself may be given through a link.
    std::filesystem::create_symlink(root, tree.folder / "root-link");
    // Has to be set before the server starts, because the options are handed over in its
    // constructor.
    tree.options.root = tree.folder / "root-link";
    RunningCdn cdn(tree.options);
    const uint16_t port = cdn.Server().ManifestPort();
    const struct {
        const char* target;
        int status;
        const char* body;
    } cases[] = {
        {"/a.xml", 206, "a"},
        {"/sub/f", 206, "inside"},
        {"/out", 404, "404 Not Found\n"},
        {"/outdir/f", 404, "404 Not Found\n"},
        {"/in", 404, "404 Not Found\n"},
        {"/indir/f", 404, "404 Not Found\n"},
    };
    for (const auto& c : cases) {
        const Fetched fetched = Fetch(port, c.target, "bytes=0-");
        EXPECT_EQ(fetched.status, c.status) << c.target;
        EXPECT_EQ(fetched.body, c.body) << c.target;
    }
}

// Opening a FIFO for reading normally blocks until a writer comes, which would hold up the server.
// The answer must be a plain 404, and the server must go on working after it.
TEST(CdnServerTest, AFifoNeitherServedNorBlocking) {
    RootWithSecrets tree;
    const std::string fifo = tree.folder / "root/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    RunningCdn cdn(tree.options);
    // A server stuck opening the FIFO for reading is let go by a writer, so that the test
    // ends (and fails) instead of hanging in the server's shutdown.
    struct WriterAtEnd {
        // Runs before the server is stopped, because writer is declared after cdn and locals are
        // destroyed in reverse order. With O_NONBLOCK the open fails at once when nobody is
        // reading, so a passing test does not block here and has nothing to close.
        ~WriterAtEnd() {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
        std::string path;
    } writer{fifo};
    const uint16_t port = cdn.Server().ManifestPort();
    const Fetched answer = Fetch(port, "/fifo", "bytes=0-");
    EXPECT_TRUE(answer.complete);
    EXPECT_EQ(answer.status, 404);
    // A second request on a new connection shows that the first left nothing stuck.
    const Fetched next = Fetch(port, "/sub/f", "bytes=0-");
    EXPECT_TRUE(next.complete);
    EXPECT_EQ(next.body, "inside");
}

// The tree changes while the server runs, so a check made only at start would not be enough: each
// request must notice a link in its path.
TEST(CdnServerTest, LinksSwappedInAfterStartLeadNowhere) {
    RootWithSecrets tree;
    RunningCdn cdn(tree.options);
    const uint16_t port = cdn.Server().ManifestPort();
    // Shows that the path works before the swap, so that the 404s below come from the links.
    ASSERT_EQ(Fetch(port, "/sub/f", "bytes=0-").body, "inside");
    const std::string root = tree.folder / "root";
    // Frees the name sub for a link and keeps the real folder as a target inside the root.
    std::filesystem::rename(root + "/sub", root + "/moved");
    for (const std::string& to : {tree.folder / "outside", root + "/moved"}) {
        // On the first pass there is nothing to remove, which std::filesystem::remove reports
        // without throwing. On the second it removes the link itself, not the folder behind it.
        std::filesystem::remove(root + "/sub");
        std::filesystem::create_symlink(to, root + "/sub");
        const Fetched fetched = Fetch(port, "/sub/f", "bytes=0-");
        EXPECT_EQ(fetched.status, 404) << to;
        EXPECT_EQ(fetched.body, "404 Not Found\n") << to;
    }
    // The root swapped for a link to elsewhere: the folder opened at start is still served.
    std::filesystem::rename(root, tree.folder / "root-moved");
    std::filesystem::create_symlink(tree.folder / "outside", root);
    EXPECT_EQ(Fetch(port, "/a.xml", "bytes=0-").body, "a");
    // The folder now standing at the root's path does hold an f, so a 404 proves that the path was
    // not looked up again.
    EXPECT_EQ(Fetch(port, "/f", "bytes=0-").status, 404);
}

// The lambda runs a complete server life for a seed and returns what its log says about 40
// requests, so that two runs can be compared as strings.
TEST(CdnServerTest, SeededDrawsRepeat) {
    // Two servers with one seed misbehave alike, request for request.
    auto faultsSeen = [](uint64_t seed) {
        TempFolder folder;
        folder.Write("root/f", std::string(100, 'x'));
        CdnOptions options;
        options.root = folder / "root";
        options.port = 0;
        options.nodes = 1;
        options.accessLog = folder / "access.log";
        options.seed = seed;
        // The two faults take 80 of 100, leaving about 8 of 40 requests unspoilt. EXPECT is used
        // because a failing ASSERT returns without a value, which a lambda returning a string
        // cannot do.
        EXPECT_EQ(options.nodeFaults[1].Apply("503=40,corrupt=40"), "");
        {
            // The block ends the server and joins its thread before the log is read.
            RunningCdn cdn(options);
            // One request after the other to a single node, so the draws happen in the same order
            // in each run.
            for (int i = 0; i < 40; ++i) Fetch(cdn.Server().NodePorts()[0], "/f", "bytes=0-9");
        }
        // What follows the request in each line: status, length and fault.
        const std::string log = folder.Read("access.log");
        std::string sequence;
        // Looks for the quote that closes the request and the space after it. A line ending in
        // "GET /f" 206 1000 from=1000 adds 206 1000 from=1000 and a bar; the text before it is
        // left out of the comparison.
        for (std::size_t at = log.find("\" "); at != std::string::npos;
             at = log.find("\" ", at + 1)) {
            sequence += log.substr(at + 2, log.find('\n', at) - at - 2) + "|";
        }
        return sequence;
    };
    const std::string first = faultsSeen(42);
    EXPECT_EQ(first, faultsSeen(42));
    // Equal logs would prove little if every answer were alike, so both a refused and a served
    // request must occur.
    EXPECT_NE(first.find("503"), std::string::npos);
    EXPECT_NE(first.find("206"), std::string::npos);
}

// Both failures must come from the constructor, before Run is called.
TEST(CdnServerTest, RefusesAnUnusableRootOrPort) {
    TempFolder folder;
    CdnOptions options;
    options.root = folder / "missing";
    options.port = 0;
    EXPECT_THROW(CdnServer{options}, std::runtime_error);
    // A usable root from here on, so that the second throw can only be about the port.
    options.root = folder.Path();
    RunningCdn running(options);
    options.port = running.Server().ManifestPort();
    // With no nodes the manifest port is the only one to bind, and running still holds it.
    options.nodes = 0;
    EXPECT_THROW(CdnServer{options}, std::runtime_error);
}

// The first call mixes both spellings, --port=0 and --nodes 4. The table then holds one usage
// error per row, with limits tried just past their end, such as 65536 for a port and 101 for a
// percentage.
TEST(CdnCommandLineTest, OptionsAndUsageErrors) {
    const auto parsed =
        CdnCommandLine::Parse({"--port=0", "--nodes", "4", "--country", "FR", "--analytics",
                               "a.jsonl", "--access-log", "l", "root"});
    ASSERT_EQ(parsed.action, CdnCommandLine::Action::Serve) << parsed.error;
    EXPECT_EQ(parsed.options.port, 0);
    EXPECT_EQ(parsed.options.nodes, 4u);
    EXPECT_EQ(parsed.options.country, "FR");
    EXPECT_EQ(parsed.options.analyticsFile, "a.jsonl");
    EXPECT_EQ(parsed.options.accessLog, "l");
    EXPECT_EQ(parsed.options.root, "root");
    // Percentages are summed per node: reset=60,stall=50 makes 110 within one spec, while 503=60
    // for all and corrupt=50 for node 1 exceed 100 only once merged. The row for node 4 relies on
    // the default of 3 nodes.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{}, "expected one ROOT folder"},
        {{"a", "b"}, "expected one ROOT folder"},
        {{"--port", "65536", "r"},
         "invalid value '65536' for '--port': expected a whole number from 0 to 65535"},
        {{"--nodes", "x", "r"},
         "invalid value 'x' for '--nodes': expected a whole number from 0 to 64"},
        {{"--country", "fr", "r"},
         "invalid value 'fr' for '--country': expected two upper-case letters"},
        {{"--bogus", "r"}, "unrecognized option '--bogus'"},
        {{"r", "--analytics"}, "option '--analytics' requires a value"},
        {{"--help=1"}, "option '--help' takes no value"},
        {{"--faults", "reset=101", "r"},
         "invalid value 'reset=101' for '--faults': invalid percentage in 'reset=101'"},
        {{"--faults", "reset=60,stall=50", "r"}, "add up to more than 100"},
        {{"--faults", "drop=5", "r"},
         "invalid value 'drop=5' for '--faults': unknown fault 'drop'"},
        {{"--faults", "throttle=-1", "r"},
         "invalid value 'throttle=-1' for '--faults': invalid rate in 'throttle=-1'"},
        {{"--node-faults", "0:503=5", "r"},
         "invalid value '0:503=5' for '--node-faults': expected NODE:SPEC, NODE from 1 to 64"},
        {{"--node-faults", "4:503=5", "r"},
         "invalid value '4:503=5' for '--node-faults': there are 3 nodes"},
        {{"--faults", "503=60", "--node-faults", "1:corrupt=50", "r"}, "node 1: fault"},
        {{"--seed", "x", "r"}, "invalid value 'x' for '--seed': expected a whole number"},
    };
    for (const auto& c : cases) {
        const auto result = CdnCommandLine::Parse(c.args);
        EXPECT_EQ(result.action, CdnCommandLine::Action::UsageError) << c.error;
        // Searches for the text instead of comparing it, so a row may give just a part of the
        // message.
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
    // Help is chosen even when a valid root comes before it.
    EXPECT_EQ(CdnCommandLine::Parse({"r", "--help"}).action, CdnCommandLine::Action::Help);

    // Every node gets --faults; a node's own faults go on top, whatever the order.
    const auto faulty =
        CdnCommandLine::Parse({"--node-faults", "2:corrupt=5,throttle=100", "--faults",
                               "reset=10,503=10", "--seed", "9", "--nodes", "3", "r"});
    // Node 2's own faults come before --faults and --nodes on the command line, so they can be
    // merged only after all arguments are read. Its shares then add up to 10 + 10 + 5 = 25
    // percent.
    ASSERT_EQ(faulty.action, CdnCommandLine::Action::Serve) << faulty.error;
    EXPECT_EQ(faulty.options.seed, 9u);
    // All three nodes have an entry, also those without faults of their own; the at() calls below
    // depend on it.
    ASSERT_EQ(faulty.options.nodeFaults.size(), 3u);
    const NodeFaults& second = faulty.options.nodeFaults.at(2);
    EXPECT_EQ(second.resetPercent, 10);
    EXPECT_EQ(second.unavailablePercent, 10);
    EXPECT_EQ(second.corruptPercent, 5);
    EXPECT_EQ(second.throttleBytesPerSecond, 100u);
    // Node 2's corruption must not leak into the faults its neighbours share.
    EXPECT_EQ(faulty.options.nodeFaults.at(3).corruptPercent, 0);
}

// TLS needs a certificate and its own key, both PEM; any other pair is a usage error that names
// the file and why, before a port is bound.
TEST(CdnCommandLineTest, TlsCertificateAndKeyGoTogether) {
    TempFolder folder;
    // Real files are needed, since the parser loads the pair and checks that the key fits the
    // certificate.
    const test::TestCertificates certificates(folder.Path());
    folder.Write("junk.pem", "not a certificate\n");
    const auto& good = certificates.Good();
    const auto served =
        CdnCommandLine::Parse({"--tls-cert", good.cert, "--tls-key", good.key, "r"});
    ASSERT_EQ(served.action, CdnCommandLine::Action::Serve) << served.error;
    EXPECT_EQ(served.options.tlsCert, good.cert);
    EXPECT_EQ(served.options.tlsKey, good.key);
    const std::string missing = folder / "missing.pem";
    const std::string junk = folder / "junk.pem";
    // The last row uses a well-formed key that belongs to another certificate, and it must be
    // refused with the same words as junk. Rows ending in an open bracket leave the detailed
    // reason after it unchecked.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--tls-cert", good.cert, "r"},
         "'--tls-cert' and '--tls-key' are given together or not at all"},
        {{"--tls-key", good.key, "r"},
         "'--tls-cert' and '--tls-key' are given together or not at all"},
        {{"--tls-cert", missing, "--tls-key", good.key, "r"},
         "invalid value '" + missing + "' for '--tls-cert': No such file or directory"},
        {{"--tls-cert", good.cert, "--tls-key", missing, "r"},
         "invalid value '" + missing + "' for '--tls-key': No such file or directory"},
        {{"--tls-cert", junk, "--tls-key", good.key, "r"},
         "invalid value '" + junk + "' for '--tls-cert': not a PEM certificate ("},
        {{"--tls-cert", good.cert, "--tls-key", junk, "r"},
         "invalid value '" + junk +
             "' for '--tls-key': not the PEM private key of the certificate"},
        {{"--tls-cert", good.cert, "--tls-key", certificates.WrongHost().key, "r"},
         "invalid value '" + certificates.WrongHost().key +
             "' for '--tls-key': not the PEM private key of the certificate ("},
    };
    for (const auto& c : cases) {
        const auto result = CdnCommandLine::Parse(c.args);
        EXPECT_EQ(result.action, CdnCommandLine::Action::UsageError) << c.error;
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the expected text.
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error << "\n" << c.error;
    }
}

// Runs the built program as a child process, a fresh one for each signal, because how a process
// ends can be seen only from outside.
TEST(CdnProgramTest, StopsCleanlyOnSignals) {
    for (const int signal : {SIGTERM, SIGINT}) {
        TempFolder folder;
        std::vector<std::string> args = {PMX_CDN_PROGRAM, "--port", "0",
                                         "--nodes",       "1",      folder.Path()};
        const pid_t child = test::SpawnWithOutput(args, folder);
        // Has to stop the test on failure: kill with -1 or 0 would signal many processes, this one
        // among them, instead of the child.
        ASSERT_GT(child, 0);
        // Listening once both ports are printed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls the captured output every 20 ms. After 60 seconds the loop gives up, but the test
        // goes on, so the child is still signalled and collected.
        while (folder.Read("stdout").find("node 1 ") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(folder.Read("stdout").find("manifest 127.0.0.1:"), std::string::npos);
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // False when the signal itself killed the process. The program must catch it, shut down
        // and return 0 of its own accord.
        EXPECT_TRUE(WIFEXITED(status)) << signal;
        EXPECT_EQ(WEXITSTATUS(status), 0) << signal;
    }
}

}  // namespace
}  // namespace pmx::tools
