#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/manifest/ManifestSource.h"

namespace pmx {

namespace http {
class Request;
class RequestFactory;
class Session;
}  // namespace http

// Downloads a document with one GET of the URL given at construction (the locator is not used)
// and maps the outcome to the manifest exceptions: Aborted -> ManifestAbortedException; the
// server rejecting the request (InvalidRequest, HttpClientError other than 408 and 429) ->
// HttpManifestLocatorException; OutOfMemory -> std::bad_alloc; every other failure, 408 and 429
// included -> HttpManifestStreamException.
//
// One fetching thread at a time; Abort() is safe from any other thread. Abort is sticky: it ends
// the fetch in progress and makes every later fetch of this source end at once, so an interrupt
// that arrives just before the request exists is not lost. The mutex guards only the current
// request and the abort flag and is never held during the download. The request factory is held
// by reference and must outlive the source.
class HttpManifestSource : public ManifestSource {
public:
    // A document larger than this is refused as a failed download.
    static constexpr uint64_t kDefaultMaxDocumentBytes = uint64_t{64} << 20;

    HttpManifestSource(std::string url, http::RequestFactory& requestFactory,
                       std::shared_ptr<http::Session> session, int64_t connectTimeout,
                       int64_t timeout, uint64_t maxDocumentBytes = kDefaultMaxDocumentBytes);
    ~HttpManifestSource() override;

    void ReadManifestStream(const std::string& locator, std::stringstream& out) override;
    void Abort();

    const std::string& Url() const { return url_; }
    // Keep the bytes of the next successful fetch, for a reader that checks them as served.
    void KeepDocument();
    // The kept bytes of the last successful fetch; empty unless KeepDocument was called.
    std::string Document() const;

    HttpManifestSource(const HttpManifestSource&) = delete;
    HttpManifestSource& operator=(const HttpManifestSource&) = delete;

private:
    void KeepIfAsked(const std::stringstream& out);

    // Constant after construction.
    const std::string url_;
    http::RequestFactory& requestFactory_;
    const std::shared_ptr<http::Session> session_;
    const int64_t connectTimeout_;
    const int64_t timeout_;
    const uint64_t maxDocumentBytes_;

    mutable std::mutex mutex_;
    // Protected by mutex_.
    std::shared_ptr<http::Request> request_;
    bool aborted_ = false;
    bool keepDocument_ = false;
    std::string document_;
};

}  // namespace pmx
