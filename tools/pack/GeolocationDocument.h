#pragma once

#include "engine/manifest/OutputManifest.h"
#include "tools/pack/PackOptions.h"

namespace pmx::tools {

// A geolocation answer for a loopback client in the options' country. Holds a reference: the
// options must outlive it.
class GeolocationDocument : public OutputManifest {
public:
    explicit GeolocationDocument(const PackOptions& options);

    void Write(boost::property_tree::ptree& tree) const override;

private:
    const PackOptions& options_;
};

}  // namespace pmx::tools
