#pragma once

#include <utility>

#include "engine/manifest/ManifestException.h"
#include "http/Status.h"

namespace pmx {

// A manifest download failed; `status` is a copy of the failed request's outcome.
class HttpManifestException : public virtual ManifestException {
public:
    explicit HttpManifestException(http::Status status) : status(std::move(status)) {}

    http::Status status;
};

}  // namespace pmx
