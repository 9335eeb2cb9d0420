#pragma once

#include <string>

namespace pmx {

// Builds the document URLs of the manifest factories with the URI library, which percent-encodes
// what may not appear in a path and leaves letters, digits, "-", "_", ".", "/" as they are.
class ManifestUrl {
public:
    // scheme + "://" + host + path; ManifestLocatorException for a scheme other than "http"
    // and "https", or when the library rejects a part.
    static std::string Build(const std::string& scheme, const std::string& host,
                             const std::string& path);
};

}  // namespace pmx
