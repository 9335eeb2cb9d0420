#include "tools/cdn/ServedPath.h"

#include <algorithm>
#include <system_error>

namespace pmx::tools {
namespace {

namespace fs = std::filesystem;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsInside(const fs::path& root, const fs::path& path) {
    const auto [rootEnd, unused] =
        std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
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
        if (i + 2 >= path.size()) return std::nullopt;
        const int high = HexValue(path[i + 1]);
        const int low = HexValue(path[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

ServedPath::Verdict ServedPath::Resolve(const fs::path& root, const std::string& target,
                                        fs::path& file) {
    const auto decoded = Decode(target);
    if (!decoded || decoded->empty() || decoded->front() != '/') return Verdict::Refused;
    if (decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos) {
        return Verdict::Refused;
    }
    fs::path relative;
    std::size_t begin = 1;
    while (begin <= decoded->size()) {
        const std::size_t slash = std::min(decoded->find('/', begin), decoded->size());
        const std::string segment = decoded->substr(begin, slash - begin);
        if (segment == "." || segment == "..") return Verdict::Refused;
        if (!segment.empty()) relative /= segment;
        begin = slash + 1;
    }
    file = root / relative;
    std::error_code error;
    const fs::path real = fs::weakly_canonical(file, error);
    return !error && IsInside(root, real) ? Verdict::Inside : Verdict::Outside;
}

}  // namespace pmx::tools
