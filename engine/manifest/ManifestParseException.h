#pragma once

#include "engine/manifest/ManifestException.h"

namespace pmx {

// A document is malformed, or not parseable as XML or JSON.
class ManifestParseException : public ManifestException {
public:
    using ManifestException::ManifestException;
};

}  // namespace pmx
