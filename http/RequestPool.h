#pragma once

#include <memory>

#include "http/Params.h"

namespace pmx::http {

class Proxy;
class Request;

// A set of requests of one session; the idle ones are reset and reused for later requests so
// that their connections stay open. Thread-safe.
class RequestPool {
public:
    virtual ~RequestPool() = default;

    // Makes a request a member, idle at once when `available`.
    virtual void Add(std::shared_ptr<Request> request, bool available) = 0;
    // An idle member reset for these parameters (now in use), or empty when none is idle.
    virtual std::shared_ptr<Request> Acquire(const Params& params,
                                             std::shared_ptr<Proxy> proxy) = 0;
    // A member is no longer in use; a request that is not a member is ignored.
    virtual void Release(std::shared_ptr<Request> request) = 0;

protected:
    RequestPool() = default;
    RequestPool(const RequestPool&) = delete;
    RequestPool& operator=(const RequestPool&) = delete;
};

}  // namespace pmx::http
