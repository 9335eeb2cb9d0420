#pragma once

#include <utility>

#include "engine/manifest/HttpManifestException.h"
#include "engine/manifest/ManifestStreamException.h"

namespace pmx {

// Every failed download that is not the server rejecting the request: network, server errors,
// time-outs, a body that could not be stored.
class HttpManifestStreamException : public HttpManifestException, public ManifestStreamException {
public:
    explicit HttpManifestStreamException(http::Status status)
        : HttpManifestException(std::move(status)) {}
};

}  // namespace pmx
