#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pmx::test {

// One request as the test server received it.
struct HttpCapture {
    // Arrival order over the server's life, from 1.
    uint64_t number = 0;
    // Which accepted connection carried it, from 1.
    uint64_t connection = 0;
    std::string method;
    // As sent: origin form ("/a?b") or, through the proxy, absolute form ("http://h:p/a").
    std::string target;
    // In the order received, names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // True when the server forwarded it as a proxy.
    bool proxied = false;

    // Number of headers with this name (case-insensitive).
    std::size_t HeaderCount(const std::string& name) const;
    // The first value of the header, empty when absent.
    std::string Header(const std::string& name) const;
};

}  // namespace pmx::test
