#pragma once

#include "engine/manifest/OutputManifest.h"
#include "tools/pack/PackOptions.h"

namespace pmx::tools {

// The partner's node list: one NodeInfo per node of the options, ids "node1", "node2", ...
// Holds a reference: the options must outlive it.
class NodeListDocument : public OutputManifest {
public:
    explicit NodeListDocument(const PackOptions& options);

    void Write(boost::property_tree::ptree& tree) const override;

private:
    const PackOptions& options_;
};

}  // namespace pmx::tools
