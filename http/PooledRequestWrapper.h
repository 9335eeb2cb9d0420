#pragma once

#include <memory>

#include "http/Request.h"

namespace pmx::http {

class RequestPool;

// What a pooled creation hands out: forwards everything to a pool member and gives the member
// back to its pool when the wrapper is destroyed. Thread-safe as the member is.
class PooledRequestWrapper : public Request {
public:
    PooledRequestWrapper(std::shared_ptr<Request> request, std::shared_ptr<RequestPool> pool);
    ~PooledRequestWrapper() override;

    Status GetResponse() override;
    Status GetStatus() const override;
    void Abort() override;
    [[nodiscard]] bool Reset(const Params& params, std::shared_ptr<Proxy> proxy) override;

private:
    const std::shared_ptr<Request> request_;
    const std::shared_ptr<RequestPool> pool_;
};

}  // namespace pmx::http
