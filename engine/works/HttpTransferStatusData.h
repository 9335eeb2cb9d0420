#pragma once

#include <memory>
#include <string>

#include "engine/transfer/TransferStatusData.h"
#include "http/Status.h"

namespace pmx {

// The payload of a chunk request: the host that was asked and the request's outcome. Immutable.
class HttpTransferStatusData : public TransferStatusData {
public:
    // `chunk` names the bytes asked for, for people.
    static std::shared_ptr<HttpTransferStatusData> Create(const std::string& hostname,
                                                          const http::Status& status,
                                                          const std::string& chunk = {});

    HttpTransferStatusData(std::string hostname, const http::Status& status,
                           std::string chunk = {});
    HttpTransferStatusData(const HttpTransferStatusData&) = delete;
    HttpTransferStatusData& operator=(const HttpTransferStatusData&) = delete;

    // "httpResult", "httpResponseCode", "requestTimeMs", "resolveTimeMs", "connectTimeMs",
    // "firstByteTimeMs", "bytesWritten", "hostname", "ip", "proxyConfig", "proxyUrl",
    // "errorSummary", "errorDetails".
    void Describe(boost::property_tree::ptree& tree) const override;
    // Empty for None; otherwise "error|" ["proxy|"] error "|" http state "|" request summary.
    std::string ErrorSummary() const override;
    // What the request's state means for the transfer: network, data, file, memory or request
    // errors; None for a success or an abort.
    TransferError ToTransferError() const override;
    // "cannot get <chunk> from <URL or host>: <reason>".
    std::string Explain() const override;

    const std::string hostname;
    const http::Status status;
    const std::string chunk;
};

}  // namespace pmx
