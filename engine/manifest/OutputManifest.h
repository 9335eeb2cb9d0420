#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

namespace pmx {

// A document that adds its fields to a property tree.
class OutputManifest {
public:
    virtual ~OutputManifest() = default;
    virtual void Write(boost::property_tree::ptree& tree) const = 0;
};

}  // namespace pmx
