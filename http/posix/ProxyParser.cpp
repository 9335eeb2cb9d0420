#include "http/posix/ProxyParser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <system_error>

#include <Poco/Exception.h>
#include <Poco/URI.h>
#include <arpa/inet.h>

namespace pmx::http::posix {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void AppendServer(std::string& config, const char* name, const ProxyServer& server,
                  int64_t defaultPort) {
    if (!server.enabled) return;
    config += name;
    config += "=" + server.host + ":" +
              std::to_string(server.port != 0 ? server.port : defaultPort) + ";";
}

std::optional<uint32_t> ParseIpv4(const std::string& text) {
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
}

bool IsLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1" || host == "[::1]") return true;
    if (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0) return true;
    const std::optional<uint32_t> ip = ParseIpv4(host);
    return ip && (*ip >> 24) == 127;
}

bool MatchesException(const std::string& host, std::string pattern) {
    pattern = Lower(Trim(pattern));
    if (pattern.empty()) return false;
    if (pattern == "*") return true;
    if (pattern == "<local>") return host.find('.') == std::string::npos;
    const std::size_t slash = pattern.find('/');
    if (slash != std::string::npos) {
        const std::optional<uint32_t> network = ParseIpv4(pattern.substr(0, slash));
        const std::optional<uint32_t> ip = ParseIpv4(host);
        // The prefix length is the whole rest, in unsigned decimal: atoi would take "/8x" for /8
        // and wrap "/4294967304" around to it.
        const char* bitsEnd = pattern.data() + pattern.size();
        unsigned bits = 0;
        const auto [end, error] = std::from_chars(pattern.data() + slash + 1, bitsEnd, bits);
        if (!network || !ip || error != std::errc() || end != bitsEnd || bits > 32) {
            return false;
        }
        const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
        return (*network & mask) == (*ip & mask);
    }
    if (pattern.rfind("*.", 0) == 0) pattern.erase(0, 1);
    if (pattern[0] == '.') {
        return host.size() > pattern.size() &&
               host.compare(host.size() - pattern.size(), pattern.size(), pattern) == 0;
    }
    // A bare domain also covers its subdomains, as no_proxy does.
    return host == pattern ||
           (host.size() > pattern.size() &&
            host.compare(host.size() - pattern.size(), pattern.size(), pattern) == 0 &&
            host[host.size() - pattern.size() - 1] == '.');
}

ProxyEntry ServerEntry(ProxyType type, const ProxyServer& server) {
    ProxyEntry entry;
    entry.type = type;
    entry.host = server.host;
    entry.port = server.port;
    return entry;
}

}  // namespace

std::string ProxyParser::GetProxyConfig(const std::optional<ProxySettings>& settings) {
    if (!settings) return {};
    std::string config;
    if (settings->autoDiscoveryEnabled) config += "wpad;";
    if (settings->autoConfigEnabled) config += "pac=" + settings->autoConfigUrl + ";";
    AppendServer(config, "http", settings->http, 80);
    AppendServer(config, "https", settings->https, 443);
    AppendServer(config, "ftp", settings->ftp, 21);
    AppendServer(config, "socks", settings->socks, 1080);
    return config;
}

std::vector<ProxyEntry> ProxyParser::GetProxiesForUrl(const std::string& url,
                                                      const ProxySettings& settings) {
    std::string scheme, host;
    try {
        const Poco::URI uri(url);
        scheme = Lower(uri.getScheme());
        host = Lower(uri.getHost());
    } catch (const Poco::Exception&) {
        return {};
    }
    if (scheme.empty() || host.empty()) return {};
    std::vector<ProxyEntry> entries;
    if (!IsBypassed(host, settings.exceptions)) {
        if (settings.autoConfigEnabled || settings.autoDiscoveryEnabled) {
            ProxyEntry pac;
            pac.type = ProxyType::AutoConfigurationUrl;
            pac.pacUrl = settings.autoConfigEnabled ? settings.autoConfigUrl : settings.wpadUrl;
            entries.push_back(pac);
        }
        if (scheme == "http" && settings.http.enabled) {
            entries.push_back(ServerEntry(ProxyType::Http, settings.http));
        } else if (scheme == "https" && settings.https.enabled) {
            entries.push_back(ServerEntry(ProxyType::Https, settings.https));
        } else if (scheme == "ftp" && settings.ftp.enabled) {
            entries.push_back(ServerEntry(ProxyType::Ftp, settings.ftp));
        }
        if (settings.socks.enabled)
            entries.push_back(ServerEntry(ProxyType::Socks, settings.socks));
    }
    entries.push_back(ProxyEntry());
    return entries;
}

std::vector<ProxyEntry> ProxyParser::ParsePacAnswer(const std::string& answer) {
    std::vector<ProxyEntry> entries;
    std::stringstream parts(answer);
    std::string part;
    while (std::getline(parts, part, ';')) {
        std::stringstream words(part);
        std::string kind, hostPort;
        words >> kind >> hostPort;
        kind = Lower(kind);
        ProxyEntry entry;
        if (kind == "direct") {
            entries.push_back(entry);
            continue;
        }
        if (kind == "proxy" || kind == "http") {
            entry.type = ProxyType::Http;
        } else if (kind == "https") {
            entry.type = ProxyType::Https;
        } else if (kind == "socks" || kind == "socks4" || kind == "socks5") {
            entry.type = ProxyType::Socks;
        } else {
            continue;
        }
        const std::size_t colon = hostPort.rfind(':');
        const bool hasPort =
            colon != std::string::npos && hostPort.find(']', colon) == std::string::npos;
        entry.host = hasPort ? hostPort.substr(0, colon) : hostPort;
        entry.port = hasPort ? std::atoll(hostPort.c_str() + colon + 1) : 0;
        entries.push_back(entry);
    }
    return entries;
}

std::optional<ProxyEntry> ProxyParser::RetainFirstProxy(const std::vector<ProxyEntry>& list) {
    if (list.empty()) return std::nullopt;
    return list.front();
}

ProxyType ProxyParser::GetProxyType(const std::optional<ProxyEntry>& entry) {
    return entry ? entry->type : ProxyType::None;
}

std::string ProxyParser::GetProxyUrl(const std::optional<ProxyEntry>& entry) {
    if (!entry) return {};
    const std::string scheme = entry->type == ProxyType::Socks ? "socks5" : "http";
    return GetProxyUrl(scheme, entry->host, entry->port);
}

std::string ProxyParser::GetProxyUrl(const std::string& scheme, const std::string& host,
                                     int64_t port) {
    if (scheme.empty() || host.empty()) return {};
    std::optional<Poco::URI> uri;
    try {
        Poco::URI own(host);
        if (!own.getScheme().empty() && Lower(host).rfind(own.getScheme() + ":/", 0) == 0) {
            uri = own;
        }
    } catch (const Poco::Exception&) {
    }
    if (!uri) {
        try {
            uri = Poco::URI(scheme + "://" + host);
        } catch (const Poco::Exception&) {
        }
    }
    if (!uri || uri->getScheme().empty() || uri->getHost().empty()) return {};
    if (port >= 1 && port <= 65535) uri->setPort(static_cast<unsigned short>(port));
    // Written out by hand: the URI's own text drops a scheme's well-known port, and libcurl
    // would then take 1080 for it. User information stays out, so no password reaches a log.
    const std::string& hostName = uri->getHost();
    std::string text = uri->getScheme() + "://" +
                       (hostName.find(':') != std::string::npos ? "[" + hostName + "]" : hostName);
    if (uri->getPort() != 0) text += ":" + std::to_string(uri->getPort());
    text += uri->getPathEtc();
    // A host such as "[[]" reads as "[", which no URL can carry: then there is no URL.
    try {
        if (Poco::URI(text).getHost() != hostName) return {};
    } catch (const Poco::Exception&) {
        return {};
    }
    return text;
}

bool ProxyParser::IsBypassed(const std::string& host, const std::vector<std::string>& exceptions) {
    const std::string name = Lower(host);
    if (IsLoopback(name)) return true;
    return std::any_of(exceptions.begin(), exceptions.end(),
                       [&](const std::string& pattern) { return MatchesException(name, pattern); });
}

}  // namespace pmx::http::posix
