#pragma once

#include "http/SessionFactory.h"

namespace pmx::http {

// Every session gets a RoundRobinRequestPool of its own. Thread-safe.
class RoundRobinSessionFactory : public SessionFactory {
public:
    RoundRobinSessionFactory() = default;
    std::shared_ptr<Session> Create() override;
};

}  // namespace pmx::http
