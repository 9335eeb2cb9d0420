/*
 * Fills the tree with a fixed loopback address and the options' country, read when Write runs
 * rather than at construction.
 */
#include "tools/pack/GeolocationDocument.h"

#include <boost/property_tree/ptree.hpp>

namespace pmx::tools {

GeolocationDocument::GeolocationDocument(const PackOptions& options) : options_(options) {}

void GeolocationDocument::Write(boost::property_tree::ptree& tree) const {
    tree.add("ip", "127.0.0.1");
    tree.add("country_code", options_.geolocationCountry);
}

}  // namespace pmx::tools
