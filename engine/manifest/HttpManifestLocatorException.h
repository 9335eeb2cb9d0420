#pragma once

#include <utility>

#include "engine/manifest/HttpManifestException.h"
#include "engine/manifest/ManifestLocatorException.h"

namespace pmx {

// The server rejected the request as such (InvalidRequest or HttpClientError, e.g. 404).
class HttpManifestLocatorException : public HttpManifestException, public ManifestLocatorException {
public:
    explicit HttpManifestLocatorException(http::Status status)
        : HttpManifestException(std::move(status)) {}
};

}  // namespace pmx
