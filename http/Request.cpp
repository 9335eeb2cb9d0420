/*
 * Copies the parameters, so later changes to the caller's Params do not reach the request.
 */
#include "http/Request.h"

#include "http/Proxy.h"

namespace pmx::http {

Request::Request() = default;

Request::Request(const Params& params, std::shared_ptr<Proxy> proxy)
    : params_(std::make_unique<Params>(params)), proxy_(std::move(proxy)) {}

Request::~Request() = default;

}  // namespace pmx::http
