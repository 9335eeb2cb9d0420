/*
 * Finds the proxy for a URL by running a PAC script given as text, read from a local file or
 * fetched. GetProxyForUrl sets one deadline, obtains the text through Script, has PacScript
 * evaluate it and reduces the answer to its first proxy. Script fills pacScript_ at most once
 * under the mutex; an empty text there records a failure and leads to an empty answer.
 */
#include "http/posix/AutomaticProxy.h"

#include <fstream>
#include <sstream>

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include "http/CurlRequest.h"
#include "http/WriteCallback.h"
#include "http/posix/PacScript.h"
#include "http/posix/ProxyParser.h"

namespace pmx::http::posix {

namespace {

// Collects a PAC file, refusing one larger than any real PAC file.
class ScriptWriter : public WriteCallback {
public:
    Status Write(const unsigned char* data, unsigned long length) override {
        // The script never exceeds the limit, so the subtraction cannot wrap: with 1,048,000 bytes
        // held, a block of up to 576 still fits.
        if (length > AutomaticProxy::kMaxScriptBytes - script.size()) {
            return Status(State::WriteFailed, 0);
        }
        script.append(reinterpret_cast<const char*>(data), length);
        return Status(State::Success, length);
    }
    std::string script;
};

std::string ReadLocalFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // The extra byte tells a file of exactly the limit, which is accepted, from a larger one. A
    // file that cannot be opened gives a count of 0 and so an empty script.
    std::string script(AutomaticProxy::kMaxScriptBytes + 1, '\0');
    file.read(script.data(), static_cast<std::streamsize>(script.size()));
    const auto count = static_cast<std::size_t>(file.gcount());
    if (count > AutomaticProxy::kMaxScriptBytes) return {};
    script.resize(count);
    return script;
}

// Whole seconds left before the deadline, at least 1 (libcurl's limits are whole seconds).
int64_t SecondsLeft(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        *deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so 2.9 s becomes 2 and 0.4 s becomes 0; the latter is raised to 1
    // because 0 stands for no limit.
    return std::max<int64_t>(left.count(), 1);
}

}  // namespace

std::shared_ptr<AutomaticProxy> AutomaticProxy::FromUrl(std::string pacUrl, int32_t timeoutMs) {
    return std::shared_ptr<AutomaticProxy>(
        new AutomaticProxy(std::move(pacUrl), std::nullopt, timeoutMs));
}

std::shared_ptr<AutomaticProxy> AutomaticProxy::FromScript(std::string pacScript,
                                                           int32_t timeoutMs) {
    return std::shared_ptr<AutomaticProxy>(
        new AutomaticProxy(std::nullopt, std::move(pacScript), timeoutMs));
}

AutomaticProxy::AutomaticProxy(std::optional<std::string> pacUrl,
                               std::optional<std::string> pacScript, int32_t timeoutMs)
    : pacUrl_(std::move(pacUrl)), timeoutMs_(timeoutMs), pacScript_(std::move(pacScript)) {}

std::string AutomaticProxy::GetProxyForUrl(const std::string& url) {
    std::optional<Clock::time_point> deadline;
    // Taken before Script locks the mutex, so time spent waiting for another thread's fetch counts
    // against this call.
    if (timeoutMs_ > 0) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    try {
        // Parsed only to see whether it throws: a malformed URL is answered before any script is
        // fetched.
        Poco::URI checked(url);
    } catch (const Poco::Exception&) {
        return {};
    }
    const std::string script = Script(deadline);
    if (script.empty()) return {};
    const std::string answer = PacScript::FindProxyForUrl(script, url, deadline);
    return ProxyParser::GetProxyUrl(
        ProxyParser::RetainFirstProxy(ProxyParser::ParsePacAnswer(answer)));
}

std::string AutomaticProxy::Script(std::optional<Clock::time_point> deadline) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tests whether a value is set, not whether it is empty, so a failed fetch is not repeated.
    if (pacScript_) return *pacScript_;
    if (!pacUrl_) return {};
    std::string scheme, path;
    try {
        const Poco::URI uri(*pacUrl_);
        scheme = uri.getScheme();
        path = uri.getPath();
    } catch (const Poco::Exception&) {
        pacScript_.emplace();
        return {};
    }
    if (scheme == "file") {
        pacScript_ = ReadLocalFile(path);
        return *pacScript_;
    }
    // Fetched directly: the PAC file is what says which proxy to use.
    ScriptWriter writer;
    Params params(*pacUrl_, writer);
    params.connectTimeout = SecondsLeft(deadline);
    params.timeout = SecondsLeft(deadline);
    CurlRequest request(params, nullptr);
    // Text collected before a failed transfer is dropped, so a truncated script is never run.
    pacScript_ = request.GetResponse().state == State::Success ? writer.script : std::string();
    return *pacScript_;
}

}  // namespace pmx::http::posix
