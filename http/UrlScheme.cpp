/*
 * Matches schemes by exact, case-sensitive comparison, so "HTTPS" is refused.
 */
#include "http/UrlScheme.h"

namespace pmx::http {

bool UrlScheme::IsSupported(const std::string& scheme) {
    return scheme == kHttp || scheme == kHttps;
}

}  // namespace pmx::http
