// Proxy settings as the environment gives them, and PAC answers as a script returns them. The
// input is NUL-separated: case flags, http_proxy, https_proxy, ftp_proxy, all_proxy, no_proxy,
// a URL to choose a proxy for, and a PAC answer. Whatever the texts, credentials never reach a
// server, the configuration text or a proxy URL, the entries for a URL end with the direct one,
// and an IPv4 network exception covers exactly the addresses of its network.
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/URI.h>
#include <arpa/inet.h>

#include "http/posix/ProxyParser.h"
#include "http/posix/SystemProxySettings.h"

using namespace pmx::http::posix;

namespace {

// Splits the input into fields, builds a stand-alone environment from the first six and has
// SystemProxySettings read it through a lookup callback. Resulting settings are checked server by
// server, as configuration text and as the entries chosen for the URL, with network exceptions
// compared against a separate mask calculation. The PAC answer takes its own path and is checked
// whether or not there are settings. The order of the names matters: entry i takes its value from
// field i + 1 and its letter case from flag character i.
constexpr const char* kVariables[] = {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy",
                                      "no_proxy"};

// Pads with empty strings to at least eight fields, so the caller can index 0 to 7 whatever the
// input, even an empty one. Further fields are kept but not read.
std::vector<std::string> Fields(const uint8_t* data, size_t size) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            fields.emplace_back();
        } else {
            fields.back() += static_cast<char>(data[i]);
        }
    }
    fields.resize(std::max<size_t>(fields.size(), 8));
    return fields;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

std::optional<uint32_t> Ipv4(const std::string& text) {
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
}

void CheckServer(const ProxyServer& server) {
    if (!server.enabled) return;
    PMX_FUZZ_CHECK(!server.host.empty());
    PMX_FUZZ_CHECK(server.host.find('@') == std::string::npos);
    PMX_FUZZ_CHECK(server.port >= 1 && server.port <= 65535);
}

void CheckProxyUrl(const ProxyEntry& entry) {
    const std::string url = ProxyParser::GetProxyUrl(entry);
    if (url.empty()) return;
    Poco::URI uri;
    try {
        uri = Poco::URI(url);
    } catch (const Poco::Exception&) {
        // A string literal is never null, so its negation is false and this check fails on
        // reaching it, with the reason in its text.
        PMX_FUZZ_CHECK(!"a proxy URL that does not parse");
    }
    PMX_FUZZ_CHECK(!uri.getScheme().empty() && !uri.getHost().empty());
    PMX_FUZZ_CHECK(uri.getUserInfo().empty());
    if (entry.port >= 1 && entry.port <= 65535) PMX_FUZZ_CHECK(uri.getPort() == entry.port);
}

// An exception "a.b.c.d/bits" (bits 0 to 32, in decimal) covers the addresses of that network;
// any other text with a slash covers nothing.
void CheckNetworkException(const std::string& host, const std::string& exception) {
    const std::optional<uint32_t> ip = Ipv4(host);
    // A top byte of 127 means loopback; such hosts are left out, so nothing is claimed here about
    // how they are matched.
    if (!ip || (*ip >> 24) == 127) return;
    std::string pattern = exception;
    pattern.erase(0, pattern.find_first_not_of(" \t\r\n"));
    // For text of blanks alone, the erase above gets npos as its count and empties the string;
    // npos + 1 then wraps to 0, a valid position even in an empty string.
    pattern.erase(pattern.find_last_not_of(" \t\r\n") + 1);
    const size_t slash = pattern.find('/');
    if (slash == std::string::npos) return;
    const std::string bitsText = pattern.substr(slash + 1);
    const std::optional<uint32_t> network = Ipv4(pattern.substr(0, slash));
    const size_t nonZero = bitsText.find_first_not_of('0');
    // Leading zeros do not change the count: "0024" becomes "24" and "000" becomes "0". The limit
    // of two significant digits below also keeps std::stoi from overflowing.
    const std::string significant = nonZero == std::string::npos ? "0" : bitsText.substr(nonZero);
    bool expected = false;
    if (network && !bitsText.empty() && significant.size() <= 2 &&
        std::all_of(bitsText.begin(), bitsText.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        const int bits = std::stoi(significant);
        // Shifting a 32-bit value by 32 is undefined, so zero bits has its own case. For 24 the
        // shift is 8 and the mask 0xFFFFFF00. A count such as 99 would make the shift negative; it
        // takes the middle case and is then turned down by bits <= 32.
        const uint32_t mask = bits == 0    ? 0
                              : bits >= 32 ? ~uint32_t{0}
                                           : ~uint32_t{0} << (32 - bits);
        expected = bits <= 32 && (*network & mask) == (*ip & mask);
    }
    PMX_FUZZ_CHECK(ProxyParser::IsBypassed(host, {exception}) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> fields = Fields(data, size);
    const std::string& flags = fields[0];
    std::map<std::string, std::string> environment;
    bool anyProxy = false;
    for (size_t i = 0; i < 5; ++i) {
        // Only the lowest bit of the flag character counts: '1' (0x31) selects the upper-case
        // name, '0' (0x30) the lower-case one, as does a missing flag.
        const bool upper = i < flags.size() && (flags[i] & 1) != 0;
        const std::string name = upper ? Upper(kVariables[i]) : kVariables[i];
        // An empty field leaves its variable unset, so the lookup below answers null for it
        // instead of an empty string.
        if (!fields[1 + i].empty()) environment[name] = fields[1 + i];
        // Index 4, no_proxy, is left out: exceptions without a proxy must not produce settings.
        anyProxy = anyProxy || (i < 4 && !fields[1 + i].empty());
    }
    const std::optional<ProxySettings> settings =
        SystemProxySettings::FromEnvironment([&](const char* name) -> const char* {
            const auto found = environment.find(name);
            // The pointer refers into the map, which stays unchanged from here on, so it remains
            // valid after the callback returns.
            return found == environment.end() ? nullptr : found->second.c_str();
        });
    PMX_FUZZ_CHECK(settings.has_value() == anyProxy);

    const std::string& url = fields[6];
    if (settings) {
        PMX_FUZZ_CHECK(!settings->autoConfigEnabled && !settings->autoDiscoveryEnabled);
        for (const ProxyServer* server :
             {&settings->http, &settings->https, &settings->ftp, &settings->socks}) {
            CheckServer(*server);
        }
        for (const auto& exception : settings->exceptions) {
            PMX_FUZZ_CHECK(!exception.empty() && exception.find(',') == std::string::npos);
        }
        const std::string config = ProxyParser::GetProxyConfig(settings);
        PMX_FUZZ_CHECK(config.find('@') == std::string::npos);
        if (settings->http.enabled) {
            PMX_FUZZ_CHECK(config.find("http=" + settings->http.host + ":" +
                                       std::to_string(settings->http.port) + ";") !=
                           std::string::npos);
        }

        const std::vector<ProxyEntry> entries = ProxyParser::GetProxiesForUrl(url, *settings);
        if (!entries.empty()) {
            PMX_FUZZ_CHECK(entries.back().type == ProxyType::None);
            for (size_t i = 0; i + 1 < entries.size(); ++i) {
                PMX_FUZZ_CHECK(entries[i].type != ProxyType::None);
                CheckProxyUrl(entries[i]);
            }
            // Parsed outside a try block, so a URL that produced entries must also be one Poco
            // accepts; otherwise the exception escapes and ends the run.
            const std::string host = Lower(Poco::URI(url).getHost());
            if (ProxyParser::IsBypassed(host, settings->exceptions)) {
                // With the direct entry known to be last, a single entry means no proxy is offered
                // for a bypassed host.
                PMX_FUZZ_CHECK(entries.size() == 1);
            }
            for (const auto& exception : settings->exceptions) {
                CheckNetworkException(host, exception);
            }
        }
    }

    const std::string& answer = fields[7];
    const std::vector<ProxyEntry> parsed = ProxyParser::ParsePacAnswer(answer);
    // An answer with one semicolon, such as "PROXY a:1; DIRECT", may give two entries at most;
    // fewer are accepted, so parts may be dropped.
    PMX_FUZZ_CHECK(parsed.size() <=
                   static_cast<size_t>(std::count(answer.begin(), answer.end(), ';')) + 1);
    for (const auto& entry : parsed) {
        PMX_FUZZ_CHECK(entry.type == ProxyType::None || entry.type == ProxyType::Http ||
                       entry.type == ProxyType::Https || entry.type == ProxyType::Socks);
        if (entry.type == ProxyType::None) PMX_FUZZ_CHECK(entry.host.empty() && entry.port == 0);
        CheckProxyUrl(entry);
    }
    return 0;
}
