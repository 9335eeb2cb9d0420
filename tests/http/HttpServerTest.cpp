/*
 * Checks the HttpServer used by other tests: its range answers, its faults, and its shutdown.
 * Client sends plain GETs over a single connection and returns each response as it came, with no
 * retries or redirects in between. Its requests run one after the other, so their order decides
 * which numbered fault applies. In the last test two clients block on threads of their own until
 * Stop cuts them off.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/http/HttpServer.h"

namespace pmx::test {
namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A plain HTTP/1.1 client on one connection, so tests see the server's exact answers.
class Client {
public:
    explicit Client(const HttpServer& server) : socket_(io_) {
        socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server.Port()));
    }

    bhttp::response<bhttp::string_body> Get(const std::string& target,
                                            const std::string& range = "") {
        // 11 is Beast's way to write HTTP/1.1, where a connection stays open for the next request
        // by default.
        bhttp::request<bhttp::empty_body> request(bhttp::verb::get, target, 11);
        request.set(bhttp::field::host, "127.0.0.1");
        if (!range.empty()) request.set(bhttp::field::range, range);
        bhttp::write(socket_, request);
        bhttp::response<bhttp::string_body> response;
        // Throws system_error if the connection ends before the response is complete. buffer_ is a
        // member because a read may take in more than one response needs, and the rest must be
        // kept for the next call.
        bhttp::read(socket_, buffer_, response);
        return response;
    }

private:
    asio::io_context io_;
    tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
};

TEST(HttpServerTest, AnswersByteRanges) {
    HttpServer server;
    server.Serve("/hundred", HttpContent::FromPattern(100));
    struct Case {
        std::string range;
        unsigned status;
        std::string contentRange;
        uint64_t first;
        uint64_t length;
    };
    // An end past the body is cut to 99, and -5 means the last five bytes. Lists of ranges,
    // unreadable ones and backward ones are ignored and get the whole body with 200.
    const Case cases[] = {
        {"", 200, "", 0, 100},
        {"bytes=10-19", 206, "bytes 10-19/100", 10, 10},
        {"bytes=90-", 206, "bytes 90-99/100", 90, 10},
        {"bytes=-5", 206, "bytes 95-99/100", 95, 5},
        {"bytes=50-1000", 206, "bytes 50-99/100", 50, 50},
        {"bytes=100-", 416, "bytes */100", 0, 0},
        {"bytes=0-5,10-15", 200, "", 0, 100},
        {"bytes=abc", 200, "", 0, 100},
        {"bytes=20-10", 200, "", 0, 100},
    };
    Client client(server);
    for (const Case& c : cases) {
        const auto response = client.Get("/hundred?any=query", c.range);
        EXPECT_EQ(response.result_int(), c.status) << c.range;
        EXPECT_EQ(std::string(response[bhttp::field::content_range]), c.contentRange) << c.range;
        EXPECT_EQ(response.body(), HttpContent::PatternBytes(c.first, c.length)) << c.range;
    }
    EXPECT_EQ(client.Get("/nothing").result_int(), 404u);
    EXPECT_EQ(server.AcceptedConnections(), 1u) << "one kept-alive connection";
    // The nine rows and the 404 make ten: requests for unknown paths are captured too.
    EXPECT_EQ(server.Captures().size(), std::size(cases) + 1);
}

TEST(HttpServerTest, ServesFilesAndFaultsByRequestNumber) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("pmx-http-" + std::to_string(::getpid()));
    // The temporary stream closes at the end of this statement, so the contents are on disk before
    // the server reads them.
    std::ofstream(file, std::ios::binary) << "file contents";
    HttpServer server;
    server.ServeFile("/f", file);
    HttpFault second = HttpFault::Status("/f", 503);
    // Requests are counted from 1: the second gets the 503, the fourth is corrupted, and the first
    // and third are answered normally.
    second.first = 2;
    second.count = 1;
    server.AddFault(second);
    HttpFault corrupt;
    corrupt.path = "/f";
    corrupt.first = 4;
    corrupt.corrupt = true;
    server.AddFault(corrupt);

    Client client(server);
    EXPECT_EQ(client.Get("/f").body(), "file contents");
    EXPECT_EQ(client.Get("/f").result_int(), 503u);
    EXPECT_EQ(client.Get("/f", "bytes=5-12").body(), "contents");
    const std::string inverted = client.Get("/f").body();
    std::filesystem::remove(file);

    ASSERT_EQ(inverted.size(), 13u);
    // Corruption flips every bit of a byte, so flipping again restores it. The operator works on
    // int, hence the cast.
    EXPECT_EQ(static_cast<char>(~inverted[0]), 'f');
}

TEST(HttpServerTest, StopClosesEvenAStalledConnectionAtOnce) {
    std::optional<HttpServer> server(std::in_place);
    server->Serve("/stall", HttpContent::FromPattern(1000));
    HttpFault stall;
    stall.stallAfter = 10;
    server->AddFault(stall);
    server->AddFault(HttpFault::Delay("/late", 1h));
    Client stalled(*server);
    Client waiting(*server);

    std::thread first([&] { EXPECT_THROW(stalled.Get("/stall"), boost::system::system_error); });
    std::thread second([&] { EXPECT_THROW(waiting.Get("/late"), boost::system::system_error); });
    // Stopping earlier could cut the clients off before their requests arrived, leaving the stall
    // and the delay untested.
    ASSERT_TRUE(server->WaitForCaptures(2, 30s));
    server->Stop();
    first.join();
    second.join();

    EXPECT_EQ(server->OpenConnections(), 0u);
    EXPECT_EQ(server->Captures().size(), 2u) << "still readable after the stop";
}

}  // namespace
}  // namespace pmx::test
