#pragma once

#include <cstdint>
#include <string>

#include "http/posix/ProxyType.h"

namespace pmx::http::posix {

// One answer to "which proxy for this URL": a proxy server, a PAC source to ask, or none.
struct ProxyEntry {
    ProxyType type = ProxyType::None;
    // A host name, or a text that carries its own scheme ("socks5://host").
    std::string host;
    // 0 when not given.
    int64_t port = 0;
    // For AutoConfigurationUrl.
    std::string pacUrl;
    // For AutoConfigurationScript.
    std::string pacScript;
};

}  // namespace pmx::http::posix
