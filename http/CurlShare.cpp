/*
 * Sets up a libcurl share handle for TLS sessions and supplies its locking. libcurl calls Lock and
 * Unlock with the CurlShare's own address, and both find their mutex through MutexFor.
 */
#include "http/CurlShare.h"

#include <stdexcept>

#include <curl/curl.h>

#include "http/CurlInit.h"

namespace pmx::http {
namespace {

// libcurl pairs every lock with an unlock on the same thread; no exception can arise here.
void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlShare*>(self)->MutexFor(data).lock();
}

void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlShare*>(self)->MutexFor(data).unlock();
}

}  // namespace

void CurlShare::ShareDeleter::operator()(void* handle) const { curl_share_cleanup(handle); }

CurlShare::CurlShare() {
    if (!Curl.Succeeded()) throw std::runtime_error("libcurl could not be initialized");
    handle_.reset(curl_share_init());
    if (!handle_) throw std::runtime_error("curl_share_init failed");
    CURLSH* share = handle_.get();
    if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Lock) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Unlock) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_USERDATA, this) != CURLSHE_OK ||
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
        // handle_ already owns the share here, so its deleter frees it although the destructor of
        // a half-built CurlShare does not run.
        throw std::runtime_error("libcurl refused to share TLS sessions");
    }
}

CurlShare::~CurlShare() = default;

std::mutex& CurlShare::MutexFor(int data) {
    // With 8 mutexes, kind 3 gets index 3, while 8 and -1 both get index 7; a kind maps to the
    // same mutex on lock and unlock.
    const std::size_t index = data >= 0 && static_cast<std::size_t>(data) < mutexes_.size()
                                  ? static_cast<std::size_t>(data)
                                  : mutexes_.size() - 1;
    return mutexes_[index];
}

}  // namespace pmx::http
