#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "http/Request.h"

struct curl_slist;

namespace pmx::http {

class CurlShare;

// A Request on one libcurl easy handle. The handle, and with it libcurl's open connections, is
// kept across Reset, so a reset request reuses its connection to the same server; after a
// transfer that failed short of an HTTP answer the handle is replaced instead, since libcurl
// may keep state from it that refuses later options.
//
// Thread-safety: GetResponse on one thread at a time; Abort, GetStatus and Reset from any
// thread. The mutex guards the status and the performing flag and is never held while libcurl
// transfers. Only http and https URLs are fetched; no proxy is used unless the Proxy names one.
// A request whose options libcurl refuses (a time-out out of its range, say) is never run: it
// ends at once as InvalidRequest (OutOfMemory when libcurl ran out of memory).
class CurlRequest : public Request {
public:
    // Throws std::runtime_error when libcurl could not be initialised or gives no handle. With
    // a share, the request resumes the TLS sessions other requests of that share negotiated.
    CurlRequest(const Params& params, std::shared_ptr<Proxy> proxy,
                std::shared_ptr<CurlShare> share = nullptr);
    ~CurlRequest() override;

    Status GetResponse() override;
    Status GetStatus() const override;
    void Abort() override;
    [[nodiscard]] bool Reset(const Params& params, std::shared_ptr<Proxy> proxy) override;

    // The largest time a request with these limits reports, in milliseconds: both limits
    // together, or seven days when the request has no whole-request limit.
    static uint64_t TimeCapMs(int64_t connectTimeout, int64_t timeout);

private:
    struct EasyDeleter {
        void operator()(void* handle) const;
    };
    struct ListDeleter {
        void operator()(curl_slist* list) const;
    };

    static size_t WriteFunction(char* data, size_t size, size_t count, void* self);
    static int ProgressFunction(void* self, int64_t, int64_t, int64_t, int64_t);

    // What the proxy says for a URL: its configuration text and the proxy URL. Asked without
    // holding mutex_, since a PAC evaluation may take up to the proxy time-out.
    struct ProxyChoice {
        std::string config;
        std::string url;
    };
    static ProxyChoice AskProxy(const std::shared_ptr<Proxy>& proxy, const std::string& url);
    // Runs with mutex_ held.
    void ApplyOptions(ProxyChoice proxyChoice);
    // A fresh handle in place of a spent one (mutex_ held); false when libcurl gives none.
    bool RenewSpentHandle();

    bool IsRunning() const;
    size_t OnWrite(const unsigned char* data, size_t length);
    // Guards ranged requests against answers that do not match the range asked for (a bounded
    // range exactly, an open-ended one from its first byte); returns
    // false (having set DataMismatch) when this block must be refused.
    bool CheckRange(size_t length);
    // After a transfer that libcurl saw through: a bounded range must have arrived whole, else
    // the request ends as DataMismatch.
    void CheckRangeComplete();
    // "range mismatch: asked for bytes <range>, ".
    std::string RangeMismatch() const;
    void MergeWriterStatus(const Status& writerStatus);
    void FailWith(State state, const std::string& summary);
    void FoldResult(int code);

    // Declared before the handle, which must be cleaned up while the share still exists.
    const std::shared_ptr<CurlShare> share_;
    // Owned; used by libcurl only on the thread in GetResponse.
    std::unique_ptr<void, EasyDeleter> handle_;

    // State below is protected by mutex_.
    mutable std::mutex mutex_;
    bool performing_ = false;
    // The last transfer failed in a way that may leave the handle unusable.
    bool handleSpent_ = false;
    Status status_;
    std::unique_ptr<curl_slist, ListDeleter> headers_;

    // Touched only by the thread in GetResponse (and by Reset, which is refused meanwhile).
    char errorBuffer_[256];
    bool rangeChecked_ = false;
    uint64_t bodyBytes_ = 0;
};

}  // namespace pmx::http
