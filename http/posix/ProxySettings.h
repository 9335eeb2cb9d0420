#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pmx::http::posix {

// One fixed proxy server of the system settings.
struct ProxyServer {
    bool enabled = false;
    // A host name, or a text that carries its own scheme ("socks5://host").
    std::string host;
    // 0 when not given; the configuration text then shows the protocol's default port.
    int64_t port = 0;
};

// The machine's proxy settings, read once (from the environment or the desktop settings).
struct ProxySettings {
    // WPAD: look for a PAC file at wpadUrl.
    bool autoDiscoveryEnabled = false;
    std::string wpadUrl = "http://wpad/wpad.dat";
    // A PAC file at a URL the user gave.
    bool autoConfigEnabled = false;
    std::string autoConfigUrl;
    ProxyServer http;
    ProxyServer https;
    ProxyServer ftp;
    ProxyServer socks;
    // Hosts that connect directly: names, ".domain" or "*.domain" suffixes, IPv4 networks
    // ("10.0.0.0/8"), "*" for every host, "<local>" for names without a dot.
    std::vector<std::string> exceptions;
};

}  // namespace pmx::http::posix
