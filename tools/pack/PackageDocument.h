#pragma once

#include <vector>

#include "engine/manifest/OutputManifest.h"
#include "tools/pack/PackOptions.h"
#include "tools/pack/PackedFile.h"

namespace pmx::tools {

// The package manifest of one version, every field a child element, with a version entry that
// carries the country policy. Holds references: the options and files must outlive it.
class PackageDocument : public OutputManifest {
public:
    PackageDocument(const PackOptions& options, const std::vector<PackedFile>& files);

    void Write(boost::property_tree::ptree& tree) const override;

private:
    const PackOptions& options_;
    const std::vector<PackedFile>& files_;
};

}  // namespace pmx::tools
