#pragma once

#include <string>

#include "engine/service/JsonTempFileManifestStoreImpl.h"
#include "engine/service/TempFileManifestStore.h"

namespace pmx {

namespace file {
class Filesystem;
}  // namespace file

// Documents of type Manifest as one JSON file per id in `folder`. Thread-safe as far as the
// caller orders the writes of each id.
template <class Manifest>
class JsonTempFileManifestStore : public TempFileManifestStore<Manifest> {
public:
    JsonTempFileManifestStore(std::string folder, file::Filesystem& filesystem)
        : impl_(std::move(folder), filesystem) {}

protected:
    ManifestStoreImpl& Impl() override { return impl_; }

private:
    JsonTempFileManifestStoreImpl impl_;
};

}  // namespace pmx
