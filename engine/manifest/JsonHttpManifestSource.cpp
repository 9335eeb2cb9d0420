/*
 * Parses a downloaded body with the shared JSON reader, which reports malformed text as
 * ManifestParseException.
 */
#include "engine/manifest/JsonHttpManifestSource.h"

#include "engine/manifest/ManifestPtreeReader.h"

namespace pmx {

void JsonHttpManifestSource::ReadManifestPtree(std::stringstream& in,
                                               boost::property_tree::ptree& out) {
    ManifestPtreeReader::ReadJson(in, out);
}

}  // namespace pmx
