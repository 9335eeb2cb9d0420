/*
 * Scans the captured header list from the front, ignoring case, so a repeated name stays countable
 * while its earliest value is the one returned.
 */
#include "tests/support/http/HttpCapture.h"

#include <strings.h>

namespace pmx::test {

std::size_t HttpCapture::HeaderCount(const std::string& name) const {
    std::size_t count = 0;
    for (const auto& header : headers) {
        if (::strcasecmp(header.first.c_str(), name.c_str()) == 0) ++count;
    }
    return count;
}

std::string HttpCapture::Header(const std::string& name) const {
    for (const auto& header : headers) {
        if (::strcasecmp(header.first.c_str(), name.c_str()) == 0) return header.second;
    }
    return {};
}

}  // namespace pmx::test
