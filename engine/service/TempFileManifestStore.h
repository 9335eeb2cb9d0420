#pragma once

#include <exception>
#include <string>

#include "engine/service/ManifestStore.h"
#include "engine/service/ManifestStoreImpl.h"

namespace pmx {

// A manifest store over one file per id (the implementation, reached through Impl, says where
// and in which format). Every failure of the implementation answers false.
template <class Manifest>
class TempFileManifestStore : public ManifestStore<Manifest> {
public:
    bool Get(const std::string& id, Manifest& manifest) override {
        try {
            Impl().ReadManifest(id, manifest);
            return true;
        } catch (...) {
            return false;
        }
    }
    using ManifestStore<Manifest>::Put;
    bool Put(const std::string& id, const Manifest& manifest, std::string& failure) override {
        try {
            Impl().WriteManifest(id, manifest);
            return true;
        } catch (const std::exception& e) {
            failure = *e.what() ? e.what() : kUndescribed;
            return false;
        } catch (...) {
            failure = kUndescribed;
            return false;
        }
    }
    bool Delete(const std::string& id) override { return Impl().Delete(id); }

protected:
    virtual ManifestStoreImpl& Impl() = 0;

private:
    static constexpr char kUndescribed[] = "the document could not be written";
};

}  // namespace pmx
