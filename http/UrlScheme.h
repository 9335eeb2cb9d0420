#pragma once

#include <string>

namespace pmx::http {

// The URL schemes the engine fetches documents and chunks over. Settings and node lists name
// one in lower case; anything else is refused where it is read, not when a request fails.
class UrlScheme {
public:
    static constexpr char kHttp[] = "http";
    static constexpr char kHttps[] = "https";

    // True for exactly "http" or "https".
    static bool IsSupported(const std::string& scheme);
};

}  // namespace pmx::http
