#pragma once

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/file/FileTestSupport.h"
#include "tests/support/http/HttpServer.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/pack/Packer.h"

namespace pmx::test {

// A package packed from generated files in "src" of a folder and served on loopback by test
// servers: one manifest host (manifests, node list, geolocation, an analytics sink) and a few
// download nodes that send every body a few KiB at a time (after any `faults` of the test's own),
// so that a download lasts long enough to be interrupted at a chosen moment. Every node records
// the requests it receives. pmx-get's records go to the folder's "data".
class ServedPackage {
public:
    struct File {
        std::string path;
        std::string bytes;
    };
    // One byte range a node was asked for, as the chunk it covers.
    struct ChunkRequest {
        std::string path;
        uint64_t chunk = 0;
        uint64_t bytes = 0;
    };
    // How many requests each node had received at one moment.
    using Mark = std::vector<std::size_t>;

    static constexpr char kFilesPrefix[] = "/packages/partner/pkg/2.1/";

    ServedPackage(const file::test::TempFolder& folder, std::vector<File> files, uint64_t chunkSize,
                  unsigned nodeCount, const std::string& runPath = "",
                  const std::vector<HttpFault>& faults = {}, const std::string& signingKeyFile = "")
        : folder_(folder), files_(std::move(files)), chunkSize_(chunkSize), nodes_(nodeCount) {
        for (const File& file : files_) folder_.Write("src/" + file.path, file.bytes);
        tools::PackOptions options = SamplePackOptions(folder_, chunkSize_);
        options.runPath = runPath;
        if (!signingKeyFile.empty()) {
            options.signingKeyFile = signingKeyFile;
            options.releaseNumber = 1;
            options.expires = std::chrono::system_clock::now() + std::chrono::hours(24);
        }
        options.nodes.clear();
        for (const HttpServer& node : nodes_) options.nodes.push_back({node.HostPort(), 1});
        std::ostringstream warnings;
        tools::Packer::Pack(options, warnings);
        const std::filesystem::path out = folder_ / "out";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
            const std::string path = "/" + entry.path().lexically_relative(out).string();
            if (entry.is_regular_file() && path.rfind("/packages/", 0) != 0) {
                manifestHost_.ServeFile(path, entry.path(), "text/xml");
            }
        }
        manifestHost_.ServeBody("/a", "");
        for (HttpServer& node : nodes_) {
            for (const File& file : files_) {
                node.ServeFile(kFilesPrefix + file.path, out / (kFilesPrefix + 1) / file.path);
            }
            for (const HttpFault& fault : faults) node.AddFault(fault);
            node.AddFault(HttpFault::Trickle("", 4096, std::chrono::milliseconds(20)));
        }
        ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    }
    ~ServedPackage() { ::unsetenv("XDG_DATA_HOME"); }

    // The pmx-get command that downloads the package into `dest`, reporting as JSON lines.
    std::vector<std::string> Command(const std::string& dest) const {
        const std::string host = manifestHost_.HostPort();
        return {PMX_GET_PROGRAM,
                "--json",
                "--manifest-host",
                host,
                "--geolocation-url",
                manifestHost_.Url("/geo-location"),
                "--analytics-url",
                manifestHost_.Url("/a"),
                "partner",
                "pkg@2.1",
                dest};
    }

    Mark Requests() const {
        Mark mark;
        for (const HttpServer& node : nodes_) mark.push_back(node.Captures().size());
        return mark;
    }
    // The file ranges the nodes were asked for after `mark`.
    std::vector<ChunkRequest> ChunkRequestsSince(const Mark& mark) const {
        std::vector<ChunkRequest> requests;
        for (std::size_t n = 0; n < nodes_.size(); ++n) {
            const std::vector<HttpCapture> captures = nodes_[n].Captures();
            for (std::size_t i = mark[n]; i < captures.size(); ++i) {
                const std::string range = captures[i].Header("Range");
                uint64_t first = 0;
                uint64_t last = 0;
                if (std::sscanf(range.c_str(), "bytes=%" SCNu64 "-%" SCNu64, &first, &last) != 2)
                    continue;
                requests.push_back({captures[i].target.substr(sizeof kFilesPrefix - 1),
                                    first / chunkSize_, last - first + 1});
            }
        }
        return requests;
    }
    // Waits until the nodes have no connection left open, so that every request a process that
    // was just killed had sent is recorded.
    bool WaitForIdleNodes() const {
        for (const HttpServer& node : nodes_) {
            if (!node.WaitForNoOpenConnections(std::chrono::seconds(180))) return false;
        }
        return true;
    }

    // Node `node` serves `bytes` as the file at `path` instead of the packed one.
    void ServeOnNode(std::size_t node, const std::string& path, std::string bytes) {
        nodes_[node].ServeBody(kFilesPrefix + path, std::move(bytes));
    }

    void ReleaseHeld() {
        for (HttpServer& node : nodes_) node.ReleaseHeld();
    }

    const std::vector<File>& Files() const { return files_; }
    uint64_t ChunkSize() const { return chunkSize_; }

private:
    const file::test::TempFolder& folder_;
    const std::vector<File> files_;
    const uint64_t chunkSize_;
    HttpServer manifestHost_;
    std::deque<HttpServer> nodes_;
};

}  // namespace pmx::test
