/*
 * Turns a request target into a list of names in two steps: Decode cuts the query and resolves the
 * escapes, then Parts splits and checks the decoded text. Checking after decoding is what makes an
 * escaped dot or slash count like a plain one.
 */
#include "tools/cdn/ServedPath.h"

#include <algorithm>
#include <utility>

namespace pmx::tools {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> ServedPath::Decode(const std::string& target) {
    const std::string path = target.substr(0, target.find('?'));
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 refuses it.
        if (i + 2 >= path.size()) return std::nullopt;
        const int high = HexValue(path[i + 1]);
        const int low = HexValue(path[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // The result is not scanned again, so "%252e" yields the text "%2e".
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

std::optional<std::vector<std::string>> ServedPath::Parts(const std::string& target) {
    const auto decoded = Decode(target);
    if (!decoded || decoded->empty() || decoded->front() != '/') return std::nullopt;
    if (decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    std::size_t begin = 1;
    while (begin <= decoded->size()) {
        // Without a further slash the segment runs to the end, and begin then becomes size + 1,
        // which ends the loop. "/a//b" gives "a", a dropped empty segment and "b".
        const std::size_t slash = std::min(decoded->find('/', begin), decoded->size());
        std::string segment = decoded->substr(begin, slash - begin);
        if (segment == "." || segment == "..") return std::nullopt;
        if (!segment.empty()) parts.push_back(std::move(segment));
        begin = slash + 1;
    }
    return parts;
}

}  // namespace pmx::tools
