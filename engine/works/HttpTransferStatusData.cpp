#include "engine/works/HttpTransferStatusData.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

namespace pmx {

std::shared_ptr<HttpTransferStatusData> HttpTransferStatusData::Create(const std::string& hostname,
                                                                       const http::Status& status,
                                                                       const std::string& chunk) {
    return std::make_shared<HttpTransferStatusData>(hostname, status, chunk);
}

HttpTransferStatusData::HttpTransferStatusData(std::string hostname, const http::Status& status,
                                               std::string chunk)
    : hostname(std::move(hostname)), status(status), chunk(std::move(chunk)) {}

std::string HttpTransferStatusData::Explain() const {
    std::string text = "cannot get " + (chunk.empty() ? std::string("a chunk") : chunk) + " from ";
    text += status.url.empty() ? "the node " + hostname : status.url;
    if (!status.proxyUrl.empty()) text += " through the proxy " + status.proxyUrl;
    return text + ": " + status.Reason();
}

void HttpTransferStatusData::Describe(boost::property_tree::ptree& tree) const {
    tree.put("httpResult", static_cast<unsigned>(status.state));
    tree.put("httpResponseCode", status.responseCode);
    tree.put("requestTimeMs", status.requestTimeMs);
    tree.put("resolveTimeMs", status.resolveTimeMs);
    tree.put("connectTimeMs", status.connectTimeMs);
    tree.put("firstByteTimeMs", status.firstByteTimeMs);
    tree.put("bytesWritten", status.bytesWritten);
    tree.put("hostname", hostname);
    tree.put("ip", status.ip);
    tree.put("proxyConfig", status.proxyConfig);
    tree.put("proxyUrl", status.proxyUrl);
    tree.put("errorSummary", status.errorSummary);
    tree.put("errorDetails", status.errorDetails);
}

std::string HttpTransferStatusData::ErrorSummary() const {
    const TransferError error = ToTransferError();
    if (error == TransferError::None) return std::string();
    std::string summary = "error|";
    if (!status.proxyConfig.empty()) summary += "proxy|";
    return summary + std::to_string(static_cast<unsigned>(error)) + "|" +
           std::to_string(static_cast<unsigned>(status.state)) + "|" + status.errorSummary;
}

TransferError HttpTransferStatusData::ToTransferError() const {
    using http::State;
    switch (status.state) {
        case State::Success:
        case State::Aborted:
            return TransferError::None;
        case State::InvalidRequest:
        case State::UnknownError:
            return TransferError::RequestError;
        case State::ResolveFailed:
        case State::ConnectFailed:
        case State::HttpServerError:
        case State::ConnectionReset:
        case State::Timeout:
        case State::SslError:
            return TransferError::NetworkError;
        case State::HttpClientError:
        case State::DataMismatch:
            return TransferError::DataError;
        case State::WriteFailed:
            return TransferError::FileError;
        case State::OutOfMemory:
            return TransferError::OutOfMemory;
        default:
            return TransferError::UnknownError;
    }
}

}  // namespace pmx
