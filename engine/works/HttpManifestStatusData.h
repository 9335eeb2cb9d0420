#pragma once

#include <memory>
#include <string>

#include "engine/transfer/TransferStatusData.h"
#include "http/Status.h"

namespace pmx {

// The payload of a manifest download that failed: the error it means for the transfer and the
// failed request's outcome. Immutable.
class HttpManifestStatusData : public TransferStatusData {
public:
    // `document` names the manifest for people ("package manifest").
    static std::shared_ptr<HttpManifestStatusData> Create(TransferError transferError,
                                                          const http::Status& status,
                                                          const std::string& document);

    HttpManifestStatusData(TransferError transferError, const http::Status& status,
                           std::string document);
    HttpManifestStatusData(const HttpManifestStatusData&) = delete;
    HttpManifestStatusData& operator=(const HttpManifestStatusData&) = delete;

    // "httpResult", "httpResponseCode", "requestTimeMs", "ip", "proxyConfig", "proxyUrl",
    // "errorSummary", "errorDetails".
    void Describe(boost::property_tree::ptree& tree) const override;
    // "error|manifest|" ["proxy|"] error "|" http state "|" request summary; empty for None.
    std::string ErrorSummary() const override;
    TransferError ToTransferError() const override { return transferError; }
    // "cannot get the <document> from <URL>: <reason>".
    std::string Explain() const override;

    const TransferError transferError;
    const http::Status status;
    const std::string document;
};

}  // namespace pmx
