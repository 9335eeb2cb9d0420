#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

namespace pmx {

// A document that fills itself from a property tree, or throws a ManifestException (an
// allocation failure propagates as std::bad_alloc). A failed read leaves the object half-filled:
// callers discard it.
class InputManifest {
public:
    virtual ~InputManifest() = default;
    virtual void Read(const boost::property_tree::ptree& tree) = 0;
};

}  // namespace pmx
