#pragma once

#include <memory>

#include "http/Params.h"
#include "http/Status.h"

namespace pmx::http {

class Proxy;

// One HTTP request, run synchronously on the caller's thread, its body streamed into the
// params' writer.
//
// Use: GetResponse() once on one thread (it blocks until the transfer ends); meanwhile Abort()
// and GetStatus() from any thread; afterwards drop the request or Reset() it for another URL,
// which keeps its connections. Implementations are thread-safe in that sense.
class Request {
public:
    virtual ~Request();

    // Runs the transfer if the request has not started yet; returns the final status.
    virtual Status GetResponse() = 0;
    // A snapshot of the status so far.
    virtual Status GetStatus() const = 0;
    // Ends a request that has not finished: before the start it never runs, during the transfer
    // it stops at the next callback. A finished request keeps its state.
    virtual void Abort() = 0;
    // Prepares the request for new parameters. Refused (false, nothing changes) while running.
    [[nodiscard]] virtual bool Reset(const Params& params, std::shared_ptr<Proxy> proxy) = 0;

    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

protected:
    // No parameters and no proxy: for wrappers that forward to another request.
    Request();
    Request(const Params& params, std::shared_ptr<Proxy> proxy);

    // The request's own copy of its parameters; null only for wrappers.
    std::unique_ptr<Params> params_;
    std::shared_ptr<Proxy> proxy_;
};

}  // namespace pmx::http
