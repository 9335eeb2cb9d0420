#pragma once

#include <cstdint>

namespace pmx::http::posix {

// What a proxy entry asks for.
enum class ProxyType : uint8_t {
    None = 0,
    Http = 1,
    Https = 2,
    Ftp = 3,
    Socks = 4,
    AutoConfigurationUrl = 5,
    AutoConfigurationScript = 6,
};

}  // namespace pmx::http::posix
