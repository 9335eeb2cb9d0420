#include "http/ContentRange.h"

#include <cstdio>
#include <string>

namespace pmx::http {

std::optional<ContentRange> ContentRange::Parse(std::string_view text) {
    const std::string value(text);
    unsigned long long a = 0, b = 0;
    int consumed = 0;
    if (std::sscanf(value.c_str(), " bytes %llu-%llu%n", &a, &b, &consumed) != 2 ||
        consumed == 0 || a > b) {
        return std::nullopt;
    }
    return ContentRange{a, b};
}

}  // namespace pmx::http
