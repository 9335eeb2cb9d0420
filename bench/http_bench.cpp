// HTTP client throughput on loopback against the in-process test server:
//  - one 1 GiB range into memory through CurlRequest, and the curl command line fetching the
//    same range from the same server to /dev/null, timed in the same run, with their ratio;
//  - requests per second for 64 KiB bodies, each on a fresh handle or from a session's pool;
//  - PAC evaluations per second, each in its own helper process, on 1 and 4 threads.
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "http/CurlRequest.h"
#include "http/CurlRequestFactory.h"
#include "http/RoundRobinSessionFactory.h"
#include "http/Session.h"
#include "http/StringstreamWriter.h"
#include "http/posix/PacScript.h"
#include "tests/support/http/DirectProxyFactory.h"
#include "tests/support/http/HttpServer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using pmx::test::HttpContent;
using pmx::test::HttpServer;
namespace http = pmx::http;

constexpr uint64_t kGiB = 1ull << 30;

// Copies the body into a preallocated buffer, as a chunk lands in its memory map.
class MemoryWriter : public http::WriteCallback {
public:
    explicit MemoryWriter(std::vector<char>& memory) : memory_(memory) {}
    http::Status Write(const unsigned char* data, unsigned long length) override {
        if (length > memory_.size() - position_) return http::Status(http::State::DataMismatch, 0);
        std::memcpy(memory_.data() + position_, data, length);
        position_ += length;
        return http::Status(http::State::Success, length);
    }

private:
    std::vector<char>& memory_;
    std::size_t position_ = 0;
};

double SecondsOf(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Seconds for the curl command line to fetch the range to /dev/null; negative on failure.
double CurlCommandSeconds(const std::string& url, const std::string& range) {
    std::vector<std::string> args = {"curl",     "--silent",  "--fail",  "--noproxy", "*",
                                     "--output", "/dev/null", "--range", range,       url};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    const auto elapsed = Clock::now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? SecondsOf(elapsed) : -1;
}

void BM_RangedGiBIntoMemoryVersusCurlCommand(benchmark::State& state) {
    HttpServer server;
    server.Serve("/big", HttpContent::FromPattern(kGiB + 4096));
    const std::string url = server.Url("/big");
    const uint64_t first = 4096;
    const uint64_t last = first + kGiB - 1;
    std::vector<char> memory(kGiB);
    std::memset(memory.data(), 1, memory.size());  // fault the pages in before timing
    double requestBest = 1e9, commandBest = 1e9;
    for (auto _ : state) {
        MemoryWriter writer(memory);
        http::Params params(url, writer);
        params.rangeBegin = first;
        params.rangeEnd = static_cast<int64_t>(last);
        http::CurlRequest request(params, nullptr);
        const auto start = Clock::now();
        const http::Status status = request.GetResponse();
        const double requestSeconds = SecondsOf(Clock::now() - start);
        if (status.state != http::State::Success || status.bytesWritten != kGiB) {
            state.SkipWithError(("request failed: " + status.errorSummary).c_str());
            return;
        }
        const double commandSeconds =
            CurlCommandSeconds(url, std::to_string(first) + "-" + std::to_string(last));
        if (commandSeconds < 0) {
            state.SkipWithError("the curl command failed or is missing");
            return;
        }
        requestBest = std::min(requestBest, requestSeconds);
        commandBest = std::min(commandBest, commandSeconds);
        state.SetIterationTime(requestSeconds);
    }
    state.counters["request_MiB_per_s"] = kGiB / requestBest / (1 << 20);
    state.counters["curl_cli_MiB_per_s"] = kGiB / commandBest / (1 << 20);
    // Above 1: the request is faster than the command line.
    state.counters["speed_ratio"] = commandBest / requestBest;
}
BENCHMARK(BM_RangedGiBIntoMemoryVersusCurlCommand)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// state.range(0): 1 = from a session's pool, 0 = a fresh request (and connection) each time.
void BM_Requests64KiB(benchmark::State& state) {
    HttpServer server;
    server.Serve("/chunk", HttpContent::FromPattern(64 * 1024));
    pmx::test::DirectProxyFactory proxies;
    http::CurlRequestFactory factory(proxies);
    http::RoundRobinSessionFactory sessions;
    const std::shared_ptr<http::Session> session = state.range(0) ? sessions.Create() : nullptr;
    std::stringstream body;
    http::StringstreamWriter writer(body);
    const http::Params params(server.Url("/chunk"), writer);
    for (auto _ : state) {
        body.str(std::string());
        const auto request = factory.Create(params, session);
        if (request->GetResponse().state != http::State::Success) {
            state.SkipWithError("request failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 64 * 1024);
    state.counters["connections"] = static_cast<double>(server.AcceptedConnections());
}
BENCHMARK(BM_Requests64KiB)->ArgName("pooled")->Arg(0)->Arg(1)->MinTime(2.0)->UseRealTime();

// What one proxy lookup of a PAC configuration costs when its answer is not yet known to the
// session: starting the helper, evaluating and reaping it.
void BM_PacEvaluation(benchmark::State& state) {
    using pmx::http::posix::PacScript;
    const std::string script =
        "function FindProxyForURL(url, host) {"
        "  return dnsDomainIs(host, '.example') ? 'PROXY proxy.example:3128' : 'DIRECT'; }";
    for (auto _ : state) {
        if (PacScript::FindProxyForUrl(script, "http://a.example/x",
                                       PacScript::Clock::now() + std::chrono::seconds(20)) !=
            "PROXY proxy.example:3128") {
            state.SkipWithError("wrong answer");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PacEvaluation)->Threads(1)->Threads(4)->MinTime(2.0)->UseRealTime();

}  // namespace
