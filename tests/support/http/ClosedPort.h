#pragma once

#include <cstdint>
#include <string>

namespace pmx::test {

// A port on 127.0.0.1 where nothing listens: bound, so no one else takes it while the object
// lives, but not listening, so connecting to it is refused at once.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();

    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    uint16_t Port() const { return port_; }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_;
    uint16_t port_ = 0;
};

}  // namespace pmx::test
