#pragma once

#include <memory>

namespace pmx::http {

class Session;

// Hands out a new Session (each transfer holds one). Thread-safe.
class SessionFactory {
public:
    virtual ~SessionFactory() = default;
    virtual std::shared_ptr<Session> Create() = 0;

protected:
    SessionFactory() = default;
    SessionFactory(const SessionFactory&) = delete;
    SessionFactory& operator=(const SessionFactory&) = delete;
};

}  // namespace pmx::http
