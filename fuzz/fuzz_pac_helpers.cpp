// The standard PAC helper functions a script calls, with hostile arguments. The input is up to
// four NUL-separated texts: a host or text, a domain or pattern, a mask, and what a name lookup
// answers (empty: the name does not resolve). The lookup is faked inside the script, before
// anything else runs, so no evaluation asks the system's resolver. Every helper whose answer
// does not depend on the clock is checked against a plain reading of its definition.
#include "fuzz/FuzzCheck.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "http/posix/PacEvaluator.h"

using namespace pmx::http::posix;

namespace {

constexpr const char* kScript = R"js(
dnsResolve = function () { throw new Error('no name lookups while fuzzing'); };
function FindProxyForURL(url, host) {
    var a = url.split('\0');
    while (a.length < 4) a.push('');
    var resolved = a[3] === '' ? null : a[3];
    dnsResolve = function (name) { return resolved; };
    var answers = [
        isPlainHostName(a[0]), dnsDomainIs(a[0], a[1]), localHostOrDomainIs(a[0], a[1]),
        isResolvable(a[0]), dnsDomainLevels(a[0]), isInNet(a[0], a[1], a[2]),
        shExpMatch(a[0], a[1]), typeof myIpAddress(),
        typeof weekdayRange(a[0], a[1], a[2]), typeof dateRange(a[0], a[1], a[2], a[3]),
        typeof timeRange(a[0], a[1], a[2], a[3])
    ];
    return answers.join(',');
}
)js";

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

std::string Bool(bool value) { return value ? "true" : "false"; }

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "d.d.d.d", each part one to three decimal digits of at most 255.
std::optional<uint32_t> Ipv4(const std::string& text) {
    const std::vector<std::string> parts = Split(text, '.');
    if (parts.size() != 4) return std::nullopt;
    uint32_t address = 0;
    for (const auto& part : parts) {
        if (part.empty() || part.size() > 3) return std::nullopt;
        uint32_t value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<uint32_t>(c - '0');
        }
        if (value > 255) return std::nullopt;
        address = address << 8 | value;
    }
    return address;
}

// '*' any run of characters, '?' any one, everything else itself.
bool Glob(const std::string& text, const std::string& pattern) {
    std::vector<bool> row(text.size() + 1, false);
    row[0] = true;
    for (char p : pattern) {
        std::vector<bool> next(text.size() + 1, false);
        for (size_t i = 0; i <= text.size(); ++i) {
            if (p == '*') {
                next[i] = row[i] || (i > 0 && next[i - 1]);
            } else if (i > 0) {
                next[i] = row[i - 1] && (p == '?' || p == text[i - 1]);
            }
        }
        row.swap(next);
    }
    return row[text.size()];
}

std::string Expected(const std::vector<std::string>& a) {
    const std::string &host = a[0], &second = a[1], &mask = a[2], &resolved = a[3];
    std::optional<uint32_t> ip = Ipv4(host);
    if (!ip && !resolved.empty()) ip = Ipv4(resolved);
    const std::optional<uint32_t> net = Ipv4(second), bits = Ipv4(mask);
    const bool inNet = ip && net && bits && (*ip & *bits) == (*net & *bits);
    std::ostringstream out;
    out << Bool(host.find('.') == std::string::npos) << ',' << Bool(EndsWith(host, second)) << ','
        << Bool(host == second || second.rfind(host + '.', 0) == 0) << ','
        << Bool(!resolved.empty()) << ',' << Split(host, '.').size() - 1 << ',' << Bool(inNet)
        << ',' << Bool(Glob(host, second)) << ",string,boolean,boolean,boolean";
    return out.str();
}

// Plain ASCII: the texts mean the same to the script as to this reading.
bool IsAscii(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args = Split(input, '\0');
    if (args.size() > 4) return 0;
    const std::string answer = PacEvaluator::FindProxyForUrl(
        kScript, input, "", PacEvaluator::Clock::now() + std::chrono::seconds(5));
    if (!IsAscii(input)) return 0;
    args.resize(4);
    // Only a pattern whose match runs past the engine's step bound may fail the script (a
    // direct connection, which is what a failing script means); that takes a '*'.
    if (answer.empty()) {
        PMX_FUZZ_CHECK(args[1].find('*') != std::string::npos);
        return 0;
    }
    const std::string expected = Expected(args);
    if (answer != expected) {
        std::fprintf(stderr, "script: %s\nplain: %s\n", answer.c_str(), expected.c_str());
    }
    PMX_FUZZ_CHECK(answer == expected);
    return 0;
}
