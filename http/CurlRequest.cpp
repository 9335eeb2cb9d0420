/*
 * Runs one HTTP request at a time on a reusable libcurl easy handle and reports it as a Status.
 * Construction and Reset translate the Params into options; GetResponse then blocks in libcurl,
 * whose callbacks pass the body through the range checks to the writer, and FoldResult merges
 * libcurl's verdict into the status. mutex_ guards the status and performing_, so another thread
 * may poll or abort meanwhile. An abort or the first failure recorded stops the transfer through
 * the callbacks and is not overwritten by libcurl's resulting error. Running again needs a Reset
 * first.
 */
#include "http/CurlRequest.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <curl/curl.h>

#include "http/ContentRange.h"
#include "http/CurlInit.h"
#include "http/CurlShare.h"
#include "http/Proxy.h"
#include "http/WriteCallback.h"

namespace pmx::http {

// curl_easy_setopt takes the callback through varargs, so the compiler would not notice a
// ProgressFunction whose parameters differ from libcurl's.
static_assert(std::is_same_v<curl_off_t, int64_t>, "the progress callback's signature");
static_assert(CURL_ERROR_SIZE <= 256, "libcurl's error buffer must fit");

namespace {

constexpr uint64_t kSevenDaysMs = 604800000;
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

// Sorts libcurl's code into a State. responseCode matters only for the group of answers refused by
// the server, where 404 gives HttpClientError and 503 HttpServerError. Codes not listed, such as
// the one for too many redirects, become UnknownError.
State StateForCode(CURLcode code, int64_t responseCode) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_NOT_BUILT_IN:
            return State::InvalidRequest;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
            return State::ResolveFailed;
        case CURLE_COULDNT_CONNECT:
            return State::ConnectFailed;
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_HTTP_RETURNED_ERROR:
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return responseCode < 500 ? State::HttpClientError : State::HttpServerError;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return State::ConnectionReset;
        case CURLE_WRITE_ERROR:
            return State::WriteFailed;
        case CURLE_PARTIAL_FILE:
        case CURLE_RANGE_ERROR:
            return State::DataMismatch;
        case CURLE_OPERATION_TIMEDOUT:
            return State::Timeout;
        case CURLE_OUT_OF_MEMORY:
            return State::OutOfMemory;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return State::SslError;
        default:
            return State::UnknownError;
    }
}

// libcurl takes longs; a value beyond them stays beyond what libcurl accepts.
long ClampToLong(int64_t value) {
    return static_cast<long>(std::clamp<int64_t>(value, std::numeric_limits<long>::min(),
                                                 std::numeric_limits<long>::max()));
}

uint64_t SaturatingMultiply(uint64_t a, uint64_t b) {
    if (a != 0 && b > kUnbounded / a) return kUnbounded;
    return a * b;
}

// libcurl's time in microseconds as whole milliseconds, 0 when unknown or not positive.
uint64_t ReadTimeMs(CURL* handle, CURLINFO info) {
    curl_off_t microseconds = 0;
    // The sign is checked before the cast, which would turn a negative time into a huge one. 1999
    // microseconds give 1 ms.
    if (curl_easy_getinfo(handle, info, &microseconds) != CURLE_OK || microseconds <= 0) return 0;
    return static_cast<uint64_t>(microseconds) / 1000;
}

// The last byte asked for, or nothing for an open-ended range ("N-") or an inverted one.
std::optional<uint64_t> RangeLast(const Params& params) {
    // A negative rangeEnd must be caught before the cast makes it a large positive number.
    if (params.rangeEnd < 0 || static_cast<uint64_t>(params.rangeEnd) < params.rangeBegin) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(params.rangeEnd);
}

// The value of CURLOPT_RANGE: "first-last", or "first-" when the range runs to the end.
std::string RangeText(const Params& params) {
    // Begin 100 with end 199 gives "100-199", with end -1 "100-".
    std::string text = std::to_string(params.rangeBegin) + "-";
    if (params.rangeEnd >= 0) text += std::to_string(params.rangeEnd);
    return text;
}

// Sets options on one handle and keeps the first one libcurl refused: a request with an option
// missing (an unrestricted protocol, no time-out) must not run at all.
class OptionSetter {
public:
    explicit OptionSetter(CURL* handle) : handle_(handle) {}

    template <typename Value>
    void Set(CURLoption option, Value value) {
        const CURLcode code = curl_easy_setopt(handle_, option, value);
        // Later options are still tried after a failure, but only the first failure is kept as the
        // cause.
        if (code == CURLE_OK || failed_) return;
        failed_ = code;
        const curl_easyoption* described = curl_easy_option_by_id(option);
        failedName_ = described && described->name ? described->name : "an option";
    }

    // State::Success when every option was taken.
    State FailureState() const {
        if (!failed_) return State::Success;
        return *failed_ == CURLE_OUT_OF_MEMORY ? State::OutOfMemory : State::InvalidRequest;
    }
    std::string Summary() const {
        return "libcurl error " + std::to_string(failed_ ? *failed_ : 0) + " (HTTP 0)";
    }
    std::string Details() const {
        return failed_ ? "CURLOPT_" + failedName_ + ": " + curl_easy_strerror(*failed_) : "";
    }

private:
    CURL* const handle_;
    std::optional<CURLcode> failed_;
    std::string failedName_;
};

}  // namespace

void CurlRequest::EasyDeleter::operator()(void* handle) const { curl_easy_cleanup(handle); }

void CurlRequest::ListDeleter::operator()(curl_slist* list) const { curl_slist_free_all(list); }

CurlRequest::CurlRequest(const Params& params, std::shared_ptr<Proxy> proxy,
                         std::shared_ptr<CurlShare> share)
    : Request(params, std::move(proxy)), share_(std::move(share)) {
    if (!Curl.Succeeded()) throw std::runtime_error("libcurl could not be initialized");
    handle_.reset(curl_easy_init());
    if (!handle_) throw std::runtime_error("curl_easy_init failed");
    // Reads the members, since the proxy parameter was moved into the base class.
    ProxyChoice proxyChoice = AskProxy(proxy_, params_->url);
    std::lock_guard<std::mutex> lock(mutex_);
    ApplyOptions(std::move(proxyChoice));
}

CurlRequest::~CurlRequest() = default;

Status CurlRequest::GetResponse() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only a fresh request runs. A second call returns the stored status, and so does a first
        // call after an abort or a refused option.
        if (status_.state != State::NotStarted) return status_;
        status_.state = State::Running;
        performing_ = true;
    }
    // These need no lock: performing_ keeps Reset away, and the callbacks run on this thread
    // inside curl_easy_perform.
    rangeChecked_ = false;
    bodyBytes_ = 0;
    errorBuffer_[0] = '\0';
    // mutex_ must be free here, because the callbacks lock it.
    FoldResult(curl_easy_perform(handle_.get()));
    return GetStatus();
}

Status CurlRequest::GetStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void CurlRequest::Abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Relies on State's order, with unfinished states below Success, so a finished request keeps
    // its result. The transfer itself ends when a callback next sees the changed state.
    if (status_.state < State::Success) status_.state = State::Aborted;
}

bool CurlRequest::Reset(const Params& params, std::shared_ptr<Proxy> proxy) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // performing_ is checked too: after an abort the state is no longer Running while libcurl
        // still uses the handle and params_.
        if (status_.state == State::Running || performing_) return false;
    }
    // Asked without the lock, so a slow proxy lookup blocks neither GetStatus nor Abort.
    // GetResponse may start meanwhile, hence the second check, made before anything is changed.
    ProxyChoice proxyChoice = AskProxy(proxy, params.url);
    std::lock_guard<std::mutex> lock(mutex_);
    if (status_.state == State::Running || performing_) return false;
    params_ = std::make_unique<Params>(params);
    proxy_ = std::move(proxy);
    status_ = Status();
    ApplyOptions(std::move(proxyChoice));
    // True means the parameters were taken; an option libcurl refused shows only in the status.
    return true;
}

CurlRequest::ProxyChoice CurlRequest::AskProxy(const std::shared_ptr<Proxy>& proxy,
                                               const std::string& url) {
    if (!proxy) return {};
    return {proxy->GetProxyConfig(), proxy->GetProxyForUrl(url)};
}

bool CurlRequest::RenewSpentHandle() {
    if (!handleSpent_) return true;
    std::unique_ptr<void, EasyDeleter> fresh(curl_easy_init());
    // On failure the old handle and handleSpent_ stay as they are, so the next Reset tries again.
    if (!fresh) return false;
    handle_ = std::move(fresh);
    handleSpent_ = false;
    return true;
}

// Expects mutex_ to be held and no transfer to be running. A failure is not returned but left in
// status_, where GetResponse finds it.
void CurlRequest::ApplyOptions(ProxyChoice proxyChoice) {
    status_.url = params_->url;
    if (!RenewSpentHandle()) {
        status_.state = State::OutOfMemory;
        status_.errorSummary = "libcurl gave no handle";
        return;
    }
    CURL* handle = handle_.get();
    const Params& params = *params_;
    // Puts the options back to their defaults, so no range or POST setting of the previous request
    // survives. It also drops the handle's pointer to the header list that is freed next.
    curl_easy_reset(handle);
    headers_.reset();
    OptionSetter options(handle);

    options.Set(CURLOPT_NOSIGNAL, 1L);
    if (share_) options.Set(CURLOPT_SHARE, share_->Handle());
    // Nothing but web URLs, even when a URL or a redirect comes from a manifest or a server.
    options.Set(CURLOPT_PROTOCOLS_STR, "http,https");
    options.Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    options.Set(CURLOPT_URL, params.url.c_str());
    options.Set(CURLOPT_USERAGENT, params.userAgent.c_str());
    // libcurl's defaults, set anyway: no https answer is taken from a peer whose chain or name
    // does not check out.
    options.Set(CURLOPT_SSL_VERIFYPEER, 1L);
    options.Set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!params.caFile.empty()) {
        // The given authorities alone: the system's certificate folder is not consulted beside.
        options.Set(CURLOPT_CAINFO, params.caFile.c_str());
        options.Set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }

    if (params.method == Method::Post) {
        options.Set(CURLOPT_POST, 1L);
        // libcurl does not copy the body but reads it from params_ during the transfer, so params_
        // must stay until that ends. The explicit size lets the body contain zero bytes.
        options.Set(CURLOPT_POSTFIELDS, params.body.c_str());
        options.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(params.body.size()));
        std::string header = "Content-Type: " + params.contentType;
        headers_.reset(curl_slist_append(nullptr, header.c_str()));
    }

    if (params.HasRange()) {
        // libcurl copies this string, so the temporary may go. No encoding is asked for along with
        // a range: libcurl would hand over decoded bytes, and the range checks count what arrives.
        options.Set(CURLOPT_RANGE, RangeText(params).c_str());
    } else if (!params.acceptEncoding.empty()) {
        options.Set(CURLOPT_ACCEPT_ENCODING, params.acceptEncoding.c_str());
    }

    options.Set(CURLOPT_WRITEFUNCTION, &CurlRequest::WriteFunction);
    options.Set(CURLOPT_WRITEDATA, this);
    options.Set(CURLOPT_XFERINFOFUNCTION, &CurlRequest::ProgressFunction);
    options.Set(CURLOPT_XFERINFODATA, this);
    options.Set(CURLOPT_NOPROGRESS, 0L);
    // Larger reads than libcurl's 16 KiB default: fewer system calls and callbacks per chunk.
    options.Set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);

    options.Set(CURLOPT_FOLLOWLOCATION, 1L);
    options.Set(CURLOPT_MAXREDIRS, 1L);
    // Answers of 400 and above end the transfer as CURLE_HTTP_RETURNED_ERROR, and their bodies do
    // not reach the writer.
    options.Set(CURLOPT_FAILONERROR, 1L);

    // Values libcurl cannot take (negative, or beyond its range) fail the request below.
    options.Set(CURLOPT_CONNECTTIMEOUT, ClampToLong(params.connectTimeout));
    options.Set(CURLOPT_TIMEOUT, ClampToLong(params.timeout));
    // Takes effect only with both values: a transfer slower than the limit, in bytes per second,
    // for that many seconds ends as Timeout.
    if (params.lowSpeedLimit > 0 && params.lowSpeedTime > 0) {
        options.Set(CURLOPT_LOW_SPEED_LIMIT, ClampToLong(params.lowSpeedLimit));
        options.Set(CURLOPT_LOW_SPEED_TIME, ClampToLong(params.lowSpeedTime));
    }

    status_.proxyConfig = std::move(proxyChoice.config);
    status_.proxyUrl = std::move(proxyChoice.url);
    // An empty proxy option is set too: it keeps libcurl from picking a proxy of its own out of
    // the environment, so the connection goes exactly where the Proxy said.
    options.Set(CURLOPT_PROXY, status_.proxyUrl.c_str());

    errorBuffer_[0] = '\0';
    options.Set(CURLOPT_ERRORBUFFER, errorBuffer_);
    options.Set(CURLOPT_HTTPHEADER, headers_.get());

    // A request that cannot be set up as asked ends before it starts, as an aborted one does.
    if (options.FailureState() != State::Success) {
        // A state other than NotStarted makes GetResponse return without performing.
        status_.state = options.FailureState();
        status_.errorSummary = options.Summary();
        status_.errorDetails = options.Details();
    }
}

bool CurlRequest::IsRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_.state == State::Running;
}

size_t CurlRequest::WriteFunction(char* data, size_t size, size_t count, void* self) {
    return static_cast<CurlRequest*>(self)->OnWrite(reinterpret_cast<const unsigned char*>(data),
                                                    size * count);
}

int CurlRequest::ProgressFunction(void* self, int64_t, int64_t, int64_t, int64_t) {
    // The nonzero value makes libcurl end the transfer. The state that caused it stays, as
    // FoldResult replaces only Running.
    return static_cast<CurlRequest*>(self)->IsRunning() ? 0 : 42;
}

// Returns the number of bytes taken; fewer than length makes libcurl stop with CURLE_WRITE_ERROR.
// The range check comes first, so a block that breaks the range never reaches the writer, not even
// in part.
size_t CurlRequest::OnWrite(const unsigned char* data, size_t length) {
    if (!IsRunning()) return 0;
    if (params_->HasRange() && !CheckRange(length)) return 0;
    Status written;
    try {
        written = params_->writer.get().Write(data, length);
    } catch (...) {
        // Writers promise not to throw; one that does must still not unwind through libcurl.
        written = Status(State::WriteFailed, 0);
        written.errorSummary = "the writer threw an exception";
    }
    MergeWriterStatus(written);
    bodyBytes_ += length;
    return written.bytesWritten;
}

std::string CurlRequest::RangeMismatch() const {
    return "range mismatch: asked for bytes " + RangeText(*params_) + ", ";
}

// Judges the answer's headers once, at the first block, then counts every block against the length
// of a bounded range. Must run before bodyBytes_ grows by this block.
bool CurlRequest::CheckRange(size_t length) {
    const Params& params = *params_;
    const std::optional<uint64_t> last = RangeLast(params);
    if (!rangeChecked_) {
        rangeChecked_ = true;
        long code = 0;
        curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &code);
        // An HTTP 200 body starts at byte 0, so it fits only a range that begins there; its length
        // is still limited by the count below.
        if (code == 200 && params.rangeBegin != 0) {
            FailWith(State::DataMismatch, RangeMismatch() + "got the whole body (HTTP 200)");
            return false;
        }
        if (code == 206) {
            curl_header* header = nullptr;
            std::optional<ContentRange> range;
            // The -1 selects the last request of the transfer, so after a redirect the final
            // answer's header is read.
            if (curl_easy_header(handle_.get(), "Content-Range", 0, CURLH_HEADER, -1, &header) ==
                CURLHE_OK) {
                range = ContentRange::Parse(header->value);
            }
            // Exactly the range asked for: a shorter one is as wrong as a longer one.
            if (!range || range->first != params.rangeBegin || (last && range->last != *last)) {
                FailWith(State::DataMismatch, RangeMismatch() + "got Content-Range \"" +
                                                  (header ? header->value : "") + "\"");
                return false;
            }
        }
    }
    // For 100-199 the limit is 199 - 100 + 1 = 100 bytes: with 90 received, a block of 20 is
    // refused. The first comparison catches a sum that wrapped round.
    if (last &&
        (bodyBytes_ + length < bodyBytes_ || bodyBytes_ + length > *last - params.rangeBegin + 1)) {
        FailWith(State::DataMismatch, RangeMismatch() + "got more than " +
                                          std::to_string(*last - params.rangeBegin + 1) + " bytes");
        return false;
    }
    return true;
}

void CurlRequest::CheckRangeComplete() {
    const std::optional<uint64_t> last = RangeLast(*params_);
    // Catches the bodies CheckRange cannot, those that end early or are empty: 100-199 with 60
    // bytes becomes DataMismatch. Open-ended ranges have no length to compare.
    if (!params_->HasRange() || !last || bodyBytes_ == *last - params_->rangeBegin + 1) return;
    FailWith(State::DataMismatch, RangeMismatch() + "got " + std::to_string(bodyBytes_) + " bytes");
}

void CurlRequest::MergeWriterStatus(const Status& writerStatus) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted even after an abort or a failure, since these bytes did reach the writer.
    status_.bytesWritten += writerStatus.bytesWritten;
    if (status_.state != State::Running || writerStatus.state == State::Success) return;
    if (writerStatus.state == State::DataMismatch || writerStatus.state == State::OutOfMemory) {
        status_.state = writerStatus.state;
    } else {
        status_.state = State::WriteFailed;
    }
    status_.errorSummary = writerStatus.errorSummary;
}

// Takes mutex_, so callers must not hold it. The first cause wins.
void CurlRequest::FailWith(State state, const std::string& summary) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (status_.state != State::Running) return;
    status_.state = state;
    status_.errorSummary = summary;
}

// Starts without mutex_, because CheckRangeComplete locks it through FailWith. Address, response
// code and times are stored for aborted requests too; the state changes only if it is still
// Running.
void CurlRequest::FoldResult(int result) {
    CURL* handle = handle_.get();
    const CURLcode code = static_cast<CURLcode>(result);
    // A body that ends short of a bounded range is not the range, however it ended.
    if (code == CURLE_OK) CheckRangeComplete();
    long responseCode = 0;
    const bool haveResponseCode =
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &responseCode) == CURLE_OK;
    char* ip = nullptr;
    const bool haveIp = curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip;
    const uint64_t cap = TimeCapMs(params_->connectTimeout, params_->timeout);
    const auto capped = [cap](uint64_t ms) { return ms < cap ? ms : cap; };
    const uint64_t resolveMs = capped(ReadTimeMs(handle, CURLINFO_NAMELOOKUP_TIME_T));
    const uint64_t connectMs = capped(ReadTimeMs(handle, CURLINFO_CONNECT_TIME_T));
    const uint64_t firstByteMs = capped(ReadTimeMs(handle, CURLINFO_STARTTRANSFER_TIME_T));
    const uint64_t totalMs = capped(ReadTimeMs(handle, CURLINFO_TOTAL_TIME_T));

    std::lock_guard<std::mutex> lock(mutex_);
    if (haveResponseCode) status_.responseCode = responseCode;
    if (haveIp && *ip) status_.ip = ip;
    status_.resolveTimeMs = resolveMs;
    status_.connectTimeMs = connectMs;
    status_.firstByteTimeMs = firstByteMs;
    status_.requestTimeMs = totalMs;
    // Cleared under the same lock that settles the state, so Reset cannot reuse the handle before
    // the result is in.
    performing_ = false;
    // libcurl 7.88 keeps its receive buffer after a failed name lookup and then refuses
    // CURLOPT_BUFFERSIZE on that handle for good; an HTTP error answer ends a transfer cleanly.
    handleSpent_ = code != CURLE_OK && code != CURLE_HTTP_RETURNED_ERROR;
    if (status_.state != State::Running) return;
    if (code == CURLE_OK) {
        status_.state = State::Success;
        return;
    }
    status_.state = StateForCode(code, status_.responseCode);
    status_.errorSummary = "libcurl error " + std::to_string(result) + " (HTTP " +
                           std::to_string(status_.responseCode) + ")";
    status_.errorDetails = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code);
}

uint64_t CurlRequest::TimeCapMs(int64_t connectTimeout, int64_t timeout) {
    // Without a whole-request limit the request has no budget to cap against.
    if (timeout <= 0) return kSevenDaysMs;
    // The sum below cannot overflow, as each part is below 2^63. 10 s to connect and 60 s in all
    // give 70000 ms; a negative connect timeout counts as 0.
    const int64_t larger = std::max(connectTimeout, timeout);
    const int64_t smaller = std::max<int64_t>(std::min(connectTimeout, timeout), 0);
    return SaturatingMultiply(static_cast<uint64_t>(larger) + static_cast<uint64_t>(smaller), 1000);
}

}  // namespace pmx::http
