#pragma once

#include <boost/property_tree/ptree.hpp>

namespace pmx {

// Anything that can describe itself into a property tree: works, their statuses and payloads,
// transfer identities. Describing must not change the object, so it is safe from any thread
// that may read it.
class WorkDescriptor {
public:
    virtual ~WorkDescriptor() = default;
    virtual void Describe(boost::property_tree::ptree& tree) const = 0;

protected:
    WorkDescriptor() = default;
    WorkDescriptor(const WorkDescriptor&) = default;
    WorkDescriptor& operator=(const WorkDescriptor&) = default;
};

}  // namespace pmx
