#pragma once

#include "engine/manifest/NodeManifest.h"
#include "http/UrlScheme.h"

namespace pmx {

// A `NodeInfo` element: NodeId and Host (required), Path (default "/packages/", normalised to
// start and end with "/"), Weight (default 1, also for a value that does not convert), Scheme
// ("http", the default, or "https"; anything else makes the node unusable).
class StandardNodeManifest : public NodeManifest {
public:
    static constexpr char kDefaultPath[] = "/packages/";

    // Reads the element, with new zeroed statistics; ManifestParseException if it breaks a rule.
    explicit StandardNodeManifest(const boost::property_tree::ptree& tree);
    // Copies id, host, path, scheme and weight of `other` and takes `stats`.
    StandardNodeManifest(const NodeManifest& other, std::shared_ptr<NodeStatistics> stats);

    void Read(const boost::property_tree::ptree& tree) override;
    void Write(boost::property_tree::ptree& tree) const override;

    const std::string& Id() const override { return id_; }
    const std::string& Host() const override { return host_; }
    const std::string& Path() const override { return path_; }
    const std::string& Scheme() const override { return scheme_; }
    uint64_t Weight() const override { return weight_; }
    void SetWeightToDefault() override { weight_ = 1; }
    std::shared_ptr<NodeStatistics> Stats() const override { return stats_; }
    std::shared_ptr<NodeManifest> WrapStats(std::shared_ptr<NodeStatistics> stats) const override;

    // "/" in front and at the end unless already there; "" becomes "/".
    static std::string NormalizePath(const std::string& path);

private:
    std::string id_;
    std::string host_;
    std::string path_ = kDefaultPath;
    std::string scheme_ = http::UrlScheme::kHttp;
    uint64_t weight_ = 1;
    std::shared_ptr<NodeStatistics> stats_;
};

}  // namespace pmx
