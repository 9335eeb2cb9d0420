#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Poco/URI.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/manifest/FileManifest.h"
#include "engine/manifest/GeolocationManifest.h"
#include "engine/manifest/JsonHttpGeolocationManifestFactory.h"
#include "engine/manifest/NodeListManifest.h"
#include "engine/manifest/NodeManifest.h"
#include "engine/manifest/PackageManifest.h"
#include "engine/manifest/XmlHttpNodeListManifestFactory.h"
#include "engine/manifest/XmlHttpPackageManifestFactory.h"
#include "http/CurlRequestFactory.h"
#include "http/Request.h"
#include "http/StringstreamWriter.h"
#include "tests/file/FileTestSupport.h"
#include "tests/support/http/DirectProxyFactory.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/cdn/CdnOptions.h"
#include "tools/cdn/CdnServer.h"
#include "tools/pack/Packer.h"

namespace pmx::tools {
namespace {

using file::test::TempFolder;
using test::Crc;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kChunk = 1000;
const std::string kName = "with space/caf\xC3\xA9 #1.bin";

std::optional<std::string> FindNginx() {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin";
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/nginx";
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// A listening socket on 127.0.0.1 at a port the kernel chose, open across exec so that a child
// can adopt it; -1 on failure.
int ListenOnLoopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, SOMAXCONN) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// nginx as a child in the foreground, with its prefix, configuration, logs and temporary folders
// in `prefix`, serving `root` on a loopback port; stopped on destruction. nginx cannot listen on
// port 0 itself, so it adopts a socket this process bound there (the NGINX variable, as on a
// binary upgrade): nobody else can take the port in between.
class NginxServer {
public:
    NginxServer(const std::string& program, const TempFolder& prefix, const std::string& root)
        : prefix_(prefix) {
        int port = -1;
        const int listener = ListenOnLoopback(port);
        if (listener < 0) {
            error_ = std::string("cannot listen on 127.0.0.1:0: ") + std::strerror(errno);
            return;
        }
        WriteConfig(prefix, root, port);
        std::vector<std::string> args = {program,
                                         "-p",
                                         prefix.Path() + "/",
                                         "-e",
                                         prefix / "error.log",
                                         "-c",
                                         prefix / "nginx.conf"};
        child_ = test::SpawnWithOutput(args, prefix, {"NGINX=" + std::to_string(listener) + ";"});
        close(listener);
        if (child_ < 0) {
            error_ = "cannot run " + program;
        } else if (WaitUntilStarted()) {
            port_ = port;
        } else {
            error_ = "nginx did not start: " + prefix.Read("stderr") + prefix.Read("error.log");
        }
    }
    ~NginxServer() { Stop(); }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int Port() const { return port_; }
    const std::string& Error() const { return error_; }

private:
    // The master process stays on: nginx 1.22 crashes adopting a socket in single-process mode.
    // Started by root, the worker would run as nobody, who cannot read the test's folders.
    static void WriteConfig(const TempFolder& prefix, const std::string& root, int port) {
        std::filesystem::create_directories(prefix / "tmp");
        std::ofstream(prefix / "nginx.conf")
            << "daemon off;\nworker_processes 1;\n"
            << (geteuid() == 0 ? "user root;\n" : "") << "pid " << (prefix / "nginx.pid")
            << ";\nerror_log " << (prefix / "error.log")
            << ";\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << (prefix / "tmp") << ";\n"
            << "  proxy_temp_path " << (prefix / "tmp") << ";\n"
            << "  fastcgi_temp_path " << (prefix / "tmp") << ";\n"
            << "  uwsgi_temp_path " << (prefix / "tmp") << ";\n"
            << "  scgi_temp_path " << (prefix / "tmp") << ";\n"
            << "  default_type application/octet-stream;\n"
            << "  server { listen 127.0.0.1:" << port << "; root " << root << "; }\n}\n";
    }

    // nginx writes its pid file once it has read its configuration and adopted the socket.
    bool WaitUntilStarted() {
        bool exited = false;
        test::PollUntil([&] {
            int status = 0;
            exited = waitpid(child_, &status, WNOHANG) == child_;
            return exited || std::filesystem::exists(prefix_ / "nginx.pid");
        });
        if (exited) child_ = -1;
        return !exited && std::filesystem::exists(prefix_ / "nginx.pid");
    }

    void Stop() {
        if (child_ < 0) return;
        kill(child_, SIGTERM);  // the master stops its worker before it exits
        int status = 0;
        waitpid(child_, &status, 0);
        child_ = -1;
    }

    const TempFolder& prefix_;
    pid_t child_ = -1;
    int port_ = -1;
    std::string error_;
};

// The chunk URL as the engine builds it: node path, partner, package, version and file path,
// percent-encoded with the URI library.
std::string ChunkUrl(const NodeManifest& node, const std::string& partner,
                     const std::string& package, const std::string& version,
                     const std::string& filePath) {
    std::string encoded;
    Poco::URI::encode(node.Path() + partner + "/" + package + "/" + version + "/" + filePath,
                      "!*'();:@&=+$,?#[]%", encoded);
    return "http://" + node.Host() + encoded;
}

// A packed output and the engine's side of fetching it: manifests, node list, geolocation and
// chunk ranges, through the engine's own readers and HTTP client.
class PackServeTest : public ::testing::Test {
protected:
    PackServeTest() {
        for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<char>(i * 7 % 253);
        folder_.Write("src/" + kName, bytes_);
        folder_.Write("src/small", "x");
    }

    // The node host is known only once the server listens, so packing comes after it starts.
    void Pack(const std::string& nodeHost) {
        PackOptions options = test::SamplePackOptions(folder_, kChunk);
        options.nodes = {{nodeHost, 1}};
        std::ostringstream warnings;
        Packer::Pack(options, warnings);
    }

    void ExpectEngineFetches(const std::string& manifestHost) {
        XmlHttpPackageManifestFactory packages(manifestHost, requests_, 10, 30);
        const auto current = packages.GetManifest("pkg");
        const auto version = packages.GetManifest("pkg/2.1");
        ASSERT_EQ(current->Files().size(), 2u);
        EXPECT_EQ(version->VersionId(), "2.1");
        EXPECT_EQ(current->VersionId(), "2.1");
        const auto nodes =
            XmlHttpNodeListManifestFactory(manifestHost, requests_, 10, 30).GetManifest("partner");
        ASSERT_EQ(nodes->Nodes().size(), 1u);
        const auto geo = JsonHttpGeolocationManifestFactory(
                             "http://" + manifestHost + "/geo-location", requests_, 5, 10)
                             .GetManifest();
        EXPECT_EQ(geo->CodeAlpha2(), "US");

        std::shared_ptr<const FileManifest> file;
        for (const auto& f : current->Files()) {
            if (f->Path() == kName) file = f;
        }
        ASSERT_NE(file, nullptr);
        // A middle chunk and the short last one, each by its own range request.
        for (const uint64_t index : {uint64_t{1}, uint64_t{3}}) {
            std::stringstream body;
            http::StringstreamWriter writer(body);
            http::Params params(ChunkUrl(*nodes->Nodes()[0], "partner", "pkg", "2.1", kName),
                                writer);
            params.rangeBegin = FileManifest::GetLowerBound(index, kChunk, file->FileSize());
            params.rangeEnd =
                static_cast<int64_t>(FileManifest::GetUpperBound(index, kChunk, file->FileSize()));
            params.connectTimeout = 10;
            params.timeout = 30;
            const http::Status status = requests_.Create(params)->GetResponse();
            EXPECT_EQ(status.state, http::State::Success)
                << params.url << " " << status.errorSummary;
            EXPECT_EQ(status.responseCode, 206) << params.url;
            EXPECT_EQ(body.str(),
                      bytes_.substr(params.rangeBegin, params.rangeEnd - params.rangeBegin + 1));
            EXPECT_EQ(Crc(body.str()), file->Checksums()[index]) << index;
        }
    }

    TempFolder folder_;
    std::string bytes_ = std::string(3 * kChunk + 7, '\0');
    test::DirectProxyFactory proxies_;
    http::CurlRequestFactory requests_{proxies_};
};

TEST_F(PackServeTest, NginxServesThePackedLayoutToTheEngine) {
    const auto nginx = FindNginx();
    if (!nginx) GTEST_SKIP() << "nginx is not installed";
    TempFolder prefix;
    NginxServer server(*nginx, prefix, folder_ / "out");
    ASSERT_GT(server.Port(), 0) << server.Error();
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    Pack(host);
    ExpectEngineFetches(host);
}

TEST_F(PackServeTest, CdnServesThePackedLayoutToTheEngine) {
    std::filesystem::create_directories(folder_ / "out");
    CdnOptions options;
    options.root = folder_ / "out";
    options.port = 0;
    options.nodes = 1;
    options.accessLog = folder_ / "access.log";
    CdnServer server(options);
    std::thread serving([&server] { server.Run(); });
    Pack("127.0.0.1:" + std::to_string(server.NodePorts()[0]));
    ExpectEngineFetches("127.0.0.1:" + std::to_string(server.ManifestPort()));
    server.Stop();
    serving.join();
    // The chunks came from the node's port, the documents from the manifest host's.
    EXPECT_NE(
        folder_.Read("access.log").find("127.0.0.1:" + std::to_string(server.NodePorts()[0]) + " "),
        std::string::npos);
}

}  // namespace
}  // namespace pmx::tools
