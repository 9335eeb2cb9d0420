/*
 * Presets the user agent from UserAgent(); callers may overwrite it afterwards.
 */
#include "http/Params.h"

#include "http/UserAgent.h"

namespace pmx::http {

Params::Params(std::string url, WriteCallback& writer)
    : url(std::move(url)), writer(writer), userAgent(UserAgent()) {}

}  // namespace pmx::http
