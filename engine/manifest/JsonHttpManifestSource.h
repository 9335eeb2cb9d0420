#pragma once

#include "engine/manifest/HttpManifestSource.h"

namespace pmx {

// An HTTP source of JSON documents. Thread-safety as its base.
class JsonHttpManifestSource : public HttpManifestSource {
public:
    using HttpManifestSource::HttpManifestSource;

    void ReadManifestPtree(std::stringstream& in, boost::property_tree::ptree& out) override;
};

}  // namespace pmx
