#pragma once

#include <string>

#include "engine/manifest/ManifestSink.h"
#include "engine/manifest/ManifestSource.h"

namespace pmx {

// Where a manifest store keeps its documents and in which format: read and written by id
// through the manifest source and sink steps, and deleted.
class ManifestStoreImpl : public ManifestSource, public ManifestSink {
public:
    // False when nothing was deleted or deleting failed; never throws.
    virtual bool Delete(const std::string& id) = 0;
};

}  // namespace pmx
