// Geolocation answers as they arrive from the network: either an address and a country code, or
// ManifestParseException.
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "engine/manifest/ManifestParseException.h"
#include "engine/manifest/ManifestPtreeReader.h"
#include "engine/manifest/StandardGeolocationManifest.h"

using namespace pmx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::stringstream in(std::string(reinterpret_cast<const char*>(data), size));
    StandardGeolocationManifest geolocation;
    try {
        boost::property_tree::ptree tree;
        ManifestPtreeReader::ReadJson(in, tree);
        geolocation.Read(tree);
    } catch (const ManifestParseException&) {
        return 0;
    }
    PMX_FUZZ_CHECK(!geolocation.IpAddress().empty() && !geolocation.CodeAlpha2().empty());
    return 0;
}
