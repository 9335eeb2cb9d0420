/*
 * Carries one download from request to stored document or exception. ReadManifestStream builds a
 * request whose body passes through a size-limited writer into the caller's stream, publishes it
 * under the mutex so that Abort can reach it, waits for the response without the lock, then turns
 * the outcome into a return or a throw. The abort flag and the published request link the fetching
 * thread with Abort. KeepDocument has to come before the fetch whose bytes are wanted, because the
 * copy is taken at the moment of success.
 */
#include "engine/manifest/HttpManifestSource.h"

#include <new>

#include "engine/manifest/HttpManifestLocatorException.h"
#include "engine/manifest/HttpManifestStreamException.h"
#include "engine/manifest/ManifestAbortedException.h"
#include "engine/manifest/ManifestStreamWriter.h"
#include "http/Params.h"
#include "http/Request.h"
#include "http/RequestFactory.h"
#include "http/Session.h"

namespace pmx {

HttpManifestSource::HttpManifestSource(std::string url, http::RequestFactory& requestFactory,
                                       std::shared_ptr<http::Session> session,
                                       int64_t connectTimeout, int64_t timeout,
                                       uint64_t maxDocumentBytes)
    : url_(std::move(url)),
      requestFactory_(requestFactory),
      session_(std::move(session)),
      connectTimeout_(connectTimeout),
      timeout_(timeout),
      maxDocumentBytes_(maxDocumentBytes) {}

HttpManifestSource::~HttpManifestSource() = default;

void HttpManifestSource::ReadManifestStream(const std::string& /*locator*/,
                                            std::stringstream& out) {
    ManifestStreamWriter writer(out, maxDocumentBytes_);
    http::Params params(url_, writer);
    params.connectTimeout = connectTimeout_;
    params.timeout = timeout_;
    const std::shared_ptr<http::Request> request = requestFactory_.Create(params, session_);
    {
        // Testing the flag and publishing the request share one critical section: an Abort from
        // another thread either set the flag earlier and is honoured here, or comes later and
        // finds request_. With two separate locks, an Abort landing between them would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        // Aborting a request that has not started makes GetResponse return at once.
        if (aborted_) request->Abort();
        request_ = request;
    }
    const http::Status status = request->GetResponse();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        request_.reset();
    }
    // Tested before the state, so an overflow is reported as a refusal whatever state the request
    // ended in, Success and Aborted included.
    if (writer.Overflowed()) {
        // Asking again would bring the same endless or oversized answer.
        http::Status refused = status;
        refused.errorDetails = writer.Refusal();
        throw HttpManifestLocatorException(refused);
    }
    switch (status.state) {
        case http::State::Success:
            // A successful transfer does not prove that the stream took the bytes; without this
            // test a truncated document could reach the parser.
            if (!out) throw HttpManifestStreamException(status);
            KeepIfAsked(out);
            return;
        case http::State::Aborted:
            throw ManifestAbortedException();
        case http::State::HttpClientError:
            // A time-out or rate limit says nothing about the document: ask again later.
            if (status.responseCode == 408 || status.responseCode == 429) {
                throw HttpManifestStreamException(status);
            }
            throw HttpManifestLocatorException(status);
        case http::State::InvalidRequest:
            throw HttpManifestLocatorException(status);
        case http::State::OutOfMemory:
            throw std::bad_alloc();
        default:
            throw HttpManifestStreamException(status);
    }
}

void HttpManifestSource::KeepDocument() {
    std::lock_guard<std::mutex> lock(mutex_);
    keepDocument_ = true;
}

std::string HttpManifestSource::Document() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return document_;
}

void HttpManifestSource::KeepIfAsked(const std::stringstream& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    // str() copies the whole buffer and leaves the read position alone, so the caller can still
    // parse the stream afterwards.
    if (keepDocument_) document_ = out.str();
}

void HttpManifestSource::Abort() {
    std::shared_ptr<http::Request> request;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
        // The copied pointer keeps the request alive once the lock is released, even if the
        // fetching thread resets request_ meanwhile.
        request = request_;
    }
    // Request::Abort is thread-safe; calling it outside our lock keeps the lock order trivial.
    if (request) request->Abort();
}

}  // namespace pmx
