#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/posix/ProxyEntry.h"
#include "http/posix/ProxySettings.h"

namespace pmx::http::posix {

// Turns proxy settings and PAC answers into proxy entries and libcurl proxy URLs. Stateless.
class ProxyParser {
public:
    // The configuration text for logs: "wpad;", "pac=<url>;", "http=<host>:<port>;", "https=...;",
    // "ftp=...;", "socks=...;" in that order, for the enabled parts; empty without settings.
    static std::string GetProxyConfig(const std::optional<ProxySettings>& settings);

    // The entries that apply to `url`, best first, ending with a None entry (direct). Loopback
    // hosts and the settings' exceptions get only the None entry; a URL that does not parse
    // gets nothing.
    static std::vector<ProxyEntry> GetProxiesForUrl(const std::string& url,
                                                    const ProxySettings& settings);

    // The entries of a PAC answer ("PROXY h:p; SOCKS h:p; DIRECT"), in order; unknown
    // kinds are skipped.
    static std::vector<ProxyEntry> ParsePacAnswer(const std::string& answer);

    static std::optional<ProxyEntry> RetainFirstProxy(const std::vector<ProxyEntry>& list);
    static ProxyType GetProxyType(const std::optional<ProxyEntry>& entry);
    // "socks5" for a SOCKS entry, "http" for any other, with the entry's host and port.
    static std::string GetProxyUrl(const std::optional<ProxyEntry>& entry);
    // scheme://host[:port]; a host text with its own scheme keeps it; a port outside 1..65535
    // is not applied; empty when scheme or host is empty or no URL can be made of them.
    static std::string GetProxyUrl(const std::string& scheme, const std::string& host,
                                   int64_t port);

    // True when `host` must connect directly: loopback, or listed in the exceptions.
    static bool IsBypassed(const std::string& host, const std::vector<std::string>& exceptions);
};

}  // namespace pmx::http::posix
