/*
 * Checks the scheme, then has the URI library assemble the parts, turning its exceptions into
 * ManifestLocatorException.
 */
#include "engine/manifest/ManifestUrl.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include "engine/manifest/ManifestLocatorException.h"
#include "http/UrlScheme.h"

namespace pmx {

std::string ManifestUrl::Build(const std::string& scheme, const std::string& host,
                               const std::string& path) {
    if (!http::UrlScheme::IsSupported(scheme)) {
        throw ManifestLocatorException("the manifest scheme '" + scheme +
                                       "' is neither http nor https");
    }
    try {
        Poco::URI uri;
        uri.setScheme(scheme);
        uri.setAuthority(host);
        // setPath decodes its argument: encoding first keeps a "%" in a locator a literal "%".
        std::string encoded;
        // "?" and "#" are encoded too, so that they stay in the path instead of starting a query
        // or fragment. A locator's "%20" becomes "%2520" here, setPath turns it back into "%20",
        // and toString encodes it again.
        Poco::URI::encode(path, "?#", encoded);
        uri.setPath(encoded);
        return uri.toString();
    } catch (const Poco::Exception&) {
        throw ManifestLocatorException();
    }
}

}  // namespace pmx
