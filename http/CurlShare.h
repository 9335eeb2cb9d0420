#pragma once

#include <array>
#include <memory>
#include <mutex>

namespace pmx::http {

// TLS sessions shared by every CurlRequest that holds this object: a request that connects to a
// server another request has already negotiated with resumes that session (an abbreviated
// handshake, no certificate chain sent or checked again) instead of starting afresh. Sessions
// are kept per host and port, so they never cross servers; certificate checks still apply.
//
// Thread-safe: libcurl locks through the callbacks below, one mutex per kind of shared data.
// Requests hold it by shared pointer, so it is released after the last handle that uses it.
class CurlShare {
public:
    // Throws std::runtime_error when libcurl gives no share handle.
    CurlShare();
    ~CurlShare();

    // The CURLSH handle, for CURLOPT_SHARE.
    void* Handle() const { return handle_.get(); }
    // The mutex of one kind of shared data; libcurl's lock callbacks lock through it.
    std::mutex& MutexFor(int data);

    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;

private:
    struct ShareDeleter {
        void operator()(void* handle) const;
    };

    // libcurl's lock data kinds are small numbers; unknown ones share the last mutex.
    std::array<std::mutex, 8> mutexes_;
    // Declared last: cleaned up first, while the mutexes still exist.
    std::unique_ptr<void, ShareDeleter> handle_;
};

}  // namespace pmx::http
