/*
 * Copies a geolocation answer from the tree into members, with address and two-letter code
 * required and the other four fields defaulting to empty text. Members are assigned directly, so a
 * failed Read can leave new values beside old ones.
 */
#include "engine/manifest/StandardGeolocationManifest.h"

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestException.h"
#include "engine/manifest/ManifestFields.h"
#include "engine/manifest/ManifestParseException.h"

namespace pmx {

void StandardGeolocationManifest::Read(const boost::property_tree::ptree& tree) {
    try {
        ipAddress_ = ManifestFields::Text(tree, "ip");
        codeAlpha2_ = ManifestFields::Text(tree, "country_code");
        name_ = ManifestFields::TextOr(tree, "country_name", "");
        codeAlpha3_ = ManifestFields::TextOr(tree, "country_code3", "");
        continent_ = ManifestFields::TextOr(tree, "continent_code", "");
        isp_ = ManifestFields::TextOr(tree, "isp", "");
    } catch (const ManifestException&) {
        throw ManifestParseException();
    }
    // A required field may be present but empty, which this test rejects as well.
    if (ipAddress_.empty() || codeAlpha2_.empty()) throw ManifestParseException();
}

}  // namespace pmx
