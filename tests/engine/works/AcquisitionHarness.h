#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "engine/analytics/NullAnalyticsManager.h"
#include "engine/manifest/JsonHttpGeolocationManifestFactory.h"
#include "engine/manifest/XmlHttpNodeListManifestFactory.h"
#include "engine/manifest/XmlHttpPackageManifestFactory.h"
#include "engine/optimizer/ProportionalGamblingTransferOptimizer.h"
#include "engine/works/GeofenceWork.h"
#include "engine/works/GetGeolocationWork.h"
#include "engine/works/GetManifestsWork.h"
#include "http/CurlRequestFactory.h"
#include "tests/engine/transfer/TransferTestSupport.h"
#include "tests/support/http/DirectProxyFactory.h"
#include "tests/support/http/HttpServer.h"

namespace pmx::test {

// A package document of partner "p1" with two files; `version` is an optional <version> element.
inline std::string PackageXml(const std::string& version = "", bool active = true) {
    return std::string(
               "<?xml version='1.0'?><package id='pkg' name='Product' partnerId='p1' "
               "versionId='v1'") +
           (active ? "" : " isActive='false'") + ">" + version +
           "<files><file path='a.bin' chunksize='4' size='5' checksums='0000000a0000000b'/>"
           "<file path='d/b.bin' chunksize='4' size='4' checksums='0000000c'/></files></package>";
}

// A <version> element for v1 with a policy and its country codes.
inline std::string VersionXml(const std::string& policy, const std::vector<std::string>& codes) {
    std::string text = "<version id='v1' policy='" + policy + "'><countryCodes>";
    for (const std::string& code : codes) text += "<countryCode>" + code + "</countryCode>";
    return text + "</countryCodes></version>";
}

inline std::string GeolocationJson(const std::string& code) {
    return R"({"ip":"127.0.0.1","country_code":")" + code + R"("})";
}

constexpr char kNodeListXml[] =
    "<ArrayOfNodeInfo><NodeInfo><NodeId>1</NodeId><Host>n1.test</Host><Weight>2</Weight>"
    "</NodeInfo><NodeInfo><NodeId>2</NodeId><Host>n2.test</Host></NodeInfo></ArrayOfNodeInfo>";

constexpr char kPackagePath[] = "/manifests/pkg/current.xml";
constexpr char kNodeListPath[] = "/nodes/p1.xml";
constexpr char kGeolocationPath[] = "/geo-location";

// The initialization sequence of a transfer: both manifests, the geolocation, the geofence,
// the report that initialization is complete, then a work that never ends by itself.
class AcquisitionRootWork : public TransferWork, public SequentialWork {
public:
    static std::shared_ptr<Work> Create(const std::shared_ptr<TransferWorkInterface>& iface,
                                        WorkCompleteCallback& geofenceWatcher) {
        std::shared_ptr<AcquisitionRootWork> root(new AcquisitionRootWork(iface));
        root->AddWorkToSequence(GetManifestsWork::Create(iface));
        root->AddWorkToSequence(
            GetGeolocationWork::Create(iface, iface->Behavior().config.geolocationRetries));
        const std::shared_ptr<GeofenceWork> geofence = GeofenceWork::Create(iface);
        geofence->AddCompleteCallback(geofenceWatcher);
        root->AddWorkToSequence(geofence);
        root->AddWorkToSequence(TestStepWork::Create(iface, &iface->OnInitialize(), nullptr));
        // Stands for the file works, which wait for the start.
        root->AddWorkToSequence(
            TestStepWork::Create(iface, nullptr, nullptr, std::make_shared<Gate>()));
        return root;
    }

private:
    explicit AcquisitionRootWork(const std::shared_ptr<TransferWorkInterface>& iface)
        : TransferWork(iface), SequentialWork(iface->OnWorkComplete()) {}
};

// A transfer whose manifest host and geolocation service are a loopback server, with the real
// manifest factories, HTTP requests and optimizer, and the acquisition works as its tree unless
// `root` builds another. `configure` may change the configuration (retries, time-outs, hosts)
// before anything is built. The works reach files through `destination` when one is given.
class AcquisitionHarness {
public:
    explicit AcquisitionHarness(const std::function<void(TransferConfig&)>& configure = nullptr,
                                TransferWorkflowFactory::RootBuilder root = nullptr,
                                file::Filesystem* destination = nullptr)
        : config_(MakeConfig(server, configure)),
          root_(std::move(root)),
          behavior_(config_, sessions_, requests_, destination ? *destination : filesystem,
                    packages_, nodeLists_, geolocation_, Untouched<TransferFactory>(), optimizer_,
                    analytics_, log, events_, works_) {}
    ~AcquisitionHarness() { transfer_.reset(); }

    // Serves the three documents; a test then breaks what it needs.
    void ServeAll(const std::string& package = PackageXml(),
                  const std::string& geolocation = GeolocationJson("FR")) {
        server.ServeBody(kPackagePath, package, "text/xml");
        server.ServeBody(kNodeListPath, kNodeListXml, "text/xml");
        server.ServeBody(kGeolocationPath, geolocation, "application/json");
    }

    StandardTransfer& Create() {
        transfer_ =
            std::make_unique<StandardTransfer>(TransferHarness::Params(), behavior_, factory_);
        return *transfer_;
    }
    StandardTransfer& Transfer() { return *transfer_; }

    bool WaitForStatus(TransferState state, TransferError error, bool retryable = false) {
        return WaitUntil([&] {
            const TransferStatus status = transfer_->GetStatus();
            return status.state == state && status.error == error && status.retryable == retryable;
        });
    }
    std::size_t Requests(const std::string& path) const {
        std::size_t count = 0;
        for (const HttpCapture& capture : server.Captures()) count += capture.target == path;
        return count;
    }

    // Declared first: it outlives every request.
    HttpServer server;
    file::posix::FilesystemImpl filesystem;
    RecordingLogManager log{filesystem};
    // The geofence work's completions.
    WorkRecorder geofence;

private:
    static TransferConfig MakeConfig(const HttpServer& server,
                                     const std::function<void(TransferConfig&)>& configure) {
        TransferConfig config = TransferHarness::Config();
        config.manifestHost = server.HostPort();
        config.geolocationUrl = server.Url(kGeolocationPath);
        // Every test waits on a condition; these only bound a test that fails.
        config.manifestTimeout = 90;
        config.geolocationTimeout = 90;
        if (configure) configure(config);
        return config;
    }

    const TransferConfig config_;
    const TransferWorkflowFactory::RootBuilder root_;
    ProportionalGamblingTransferOptimizer optimizer_{config_};
    NullAnalyticsManager analytics_;
    DirectProxyFactory proxies_;
    http::CurlRequestFactory requests_{proxies_};
    http::RoundRobinSessionFactory sessions_;
    XmlHttpPackageManifestFactory packages_{config_.manifestHost, requests_,
                                            config_.manifestConnectTimeout, config_.manifestTimeout,
                                            config_.manifestScheme};
    XmlHttpNodeListManifestFactory nodeLists_{config_.manifestHost, requests_,
                                              config_.manifestConnectTimeout,
                                              config_.manifestTimeout, config_.manifestScheme};
    JsonHttpGeolocationManifestFactory geolocation_{config_.geolocationUrl, requests_,
                                                    config_.geolocationConnectTimeout,
                                                    config_.geolocationTimeout};
    AsioWorkManager events_{1, true};
    AsioWorkManager works_{4, false};
    TransferPackageWorkflowFactory factory_{
        [this](const std::shared_ptr<TransferWorkInterface>& iface) {
            return root_ ? root_(iface) : AcquisitionRootWork::Create(iface, geofence);
        }};
    const TransferBehavior behavior_;
    std::unique_ptr<StandardTransfer> transfer_;
};

}  // namespace pmx::test
