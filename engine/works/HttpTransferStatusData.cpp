#include "engine/works/HttpTransferStatusData.h"

#include <utility>

#include <boost/property_tree/ptree.hpp>

namespace pmx {

std::shared_ptr<HttpTransferStatusData> HttpTransferStatusData::Create(const std::string& hostname,
                                                                       const http::Status& status) {
    return std::make_shared<HttpTransferStatusData>(hostname, status);
}

HttpTransferStatusData::HttpTransferStatusData(std::string hostname, const http::Status& status)
    : hostname(std::move(hostname)), status(status) {}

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
