/*
 * Presents one failed manifest request in three forms: named fields for a property tree, a
 * sentence for people and a "|"-separated summary.
 */
#include "engine/works/HttpManifestStatusData.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

namespace pmx {

std::shared_ptr<HttpManifestStatusData> HttpManifestStatusData::Create(
    TransferError transferError, const http::Status& status, const std::string& document) {
    return std::make_shared<HttpManifestStatusData>(transferError, status, document);
}

HttpManifestStatusData::HttpManifestStatusData(TransferError transferError,
                                               const http::Status& status, std::string document)
    : transferError(transferError), status(status), document(std::move(document)) {}

void HttpManifestStatusData::Describe(boost::property_tree::ptree& tree) const {
    // The state goes out as its number, so renumbering the enum changes the meaning of recorded
    // values.
    tree.put("httpResult", static_cast<unsigned>(status.state));
    tree.put("httpResponseCode", status.responseCode);
    tree.put("requestTimeMs", status.requestTimeMs);
    tree.put("ip", status.ip);
    tree.put("proxyConfig", status.proxyConfig);
    tree.put("proxyUrl", status.proxyUrl);
    tree.put("errorSummary", status.errorSummary);
    tree.put("errorDetails", status.errorDetails);
}

std::string HttpManifestStatusData::Explain() const {
    // Empty parts are left out: a node list failure without URL or proxy reads "cannot get the
    // node list: " and the reason.
    std::string text = "cannot get the " + document;
    if (!status.url.empty()) text += " from " + status.url;
    if (!status.proxyUrl.empty()) text += " through the proxy " + status.proxyUrl;
    return text + ": " + status.Reason();
}

std::string HttpManifestStatusData::ErrorSummary() const {
    if (transferError == TransferError::None) return std::string();
    std::string summary = "error|manifest|";
    // The proxy mark is an extra field that shifts the later ones: error 5 in state 2 gives
    // "error|manifest|5|2|..." without a proxy configuration and "error|manifest|proxy|5|2|..."
    // with one.
    if (!status.proxyConfig.empty()) summary += "proxy|";
    return summary + std::to_string(static_cast<unsigned>(transferError)) + "|" +
           std::to_string(static_cast<unsigned>(status.state)) + "|" + status.errorSummary;
}

}  // namespace pmx
