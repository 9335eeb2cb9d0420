/*
 * Converts one download node from its element in the node list into fields, writes a subset of
 * them to an output tree, and pairs the node with a statistics object. Read stores each value
 * before it checks the required fields and the scheme, so a Read that throws can leave new values
 * behind. WrapStats yields a second node with the same data and other statistics, leaving this one
 * untouched.
 */
#include "engine/manifest/StandardNodeManifest.h"

#include <new>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestException.h"
#include "engine/manifest/ManifestFields.h"
#include "engine/manifest/ManifestParseException.h"
#include "engine/statistics/NodeStatistics.h"

namespace pmx {

StandardNodeManifest::StandardNodeManifest(const boost::property_tree::ptree& tree)
    : stats_(std::make_shared<NodeStatistics>()) {
    // Named with its class because a constructor does not dispatch to a derived override; stats_
    // is already set, and Read leaves it alone.
    StandardNodeManifest::Read(tree);
}

StandardNodeManifest::StandardNodeManifest(const NodeManifest& other,
                                           std::shared_ptr<NodeStatistics> stats)
    : id_(other.Id()),
      host_(other.Host()),
      path_(other.Path()),
      scheme_(other.Scheme()),
      weight_(other.Weight()),
      stats_(std::move(stats)) {}

void StandardNodeManifest::Read(const boost::property_tree::ptree& tree) {
    try {
        id_ = ManifestFields::Text(tree, "NodeId");
        host_ = ManifestFields::Text(tree, "Host");
        path_ = NormalizePath(ManifestFields::TextOr(tree, "Path", kDefaultPath));
        scheme_ = ManifestFields::TextOr(tree, "Scheme", http::UrlScheme::kHttp);
        const auto* weight = ManifestFields::Find(tree, "Weight");
        // An explicit "0" is not replaced by the default: the node list needs it to drop the node.
        weight_ = weight == nullptr ? 1 : ManifestFields::ParseUnsigned(weight->data()).value_or(1);
    } catch (const ManifestException&) {
        throw ManifestParseException();
    }
    if (id_.empty() || host_.empty()) throw ManifestParseException();
    if (!http::UrlScheme::IsSupported(scheme_)) {
        throw ManifestParseException("node '" + id_ + "' names the scheme '" + scheme_ +
                                     "', neither http nor https");
    }
}

void StandardNodeManifest::Write(boost::property_tree::ptree& tree) const {
    try {
        tree.put("Node", host_);
        tree.put("Path", path_);
        tree.put("Weight", weight_);
        // Plain nodes write what they always did, for readers that pin the keys.
        if (scheme_ == http::UrlScheme::kHttps) tree.put("Scheme", scheme_);
        if (stats_) stats_->Write(tree);
    } catch (const std::bad_alloc&) {
        // Running out of memory keeps its own type; without this handler the next one would report
        // it as a parse failure.
        throw;
    } catch (const std::exception&) {
        throw ManifestParseException();
    }
}

std::shared_ptr<NodeManifest> StandardNodeManifest::WrapStats(
    std::shared_ptr<NodeStatistics> stats) const {
    return std::make_shared<StandardNodeManifest>(*this, std::move(stats));
}

std::string StandardNodeManifest::NormalizePath(const std::string& path) {
    std::string normalized = path;
    if (normalized.empty() || normalized.front() != '/') normalized.insert(0, 1, '/');
    // back() needs a non-empty string, which the line above guarantees: "" has become "/" and
    // passes unchanged, while "a/b" ends as "/a/b/".
    if (normalized.back() != '/') normalized.push_back('/');
    return normalized;
}

}  // namespace pmx
