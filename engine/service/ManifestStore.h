#pragma once

#include <string>

namespace pmx {

// Keeps documents of type Manifest by id. Failures answer false, never throw.
//
// Thread-safety: implementations may be used from any thread; writes of different ids are
// independent, and the caller orders the writes of one id.
template <class Manifest>
class ManifestStore {
public:
    virtual ~ManifestStore() = default;
    ManifestStore(const ManifestStore&) = delete;
    ManifestStore& operator=(const ManifestStore&) = delete;

    // Fills `manifest` from the document stored under `id`.
    virtual bool Get(const std::string& id, Manifest& manifest) = 0;
    // Stores `manifest` under `id`, replacing what was there as a whole.
    bool Put(const std::string& id, const Manifest& manifest) {
        std::string failure;
        return Put(id, manifest, failure);
    }
    // The same; when it fails, `failure` says for people what could not be written and why.
    virtual bool Put(const std::string& id, const Manifest& manifest, std::string& failure) = 0;
    virtual bool Delete(const std::string& id) = 0;

protected:
    ManifestStore() = default;
};

}  // namespace pmx
