/*
 * Builds a new pool for each session, so no two sessions share pooled requests.
 */
#include "http/RoundRobinSessionFactory.h"

#include "http/RoundRobinRequestPool.h"
#include "http/Session.h"

namespace pmx::http {

std::shared_ptr<Session> RoundRobinSessionFactory::Create() {
    return Session::Create(RoundRobinRequestPool::Create());
}

}  // namespace pmx::http
