#pragma once

#include <memory>
#include <string>

#include "engine/model/TransferBehavior.h"
#include "engine/model/TransferParams.h"

namespace pmx {

namespace file {
class ChunkBufferPool;
}  // namespace file
namespace http {
class Session;
}  // namespace http
class GeolocationManifest;
class NodeListManifest;
class PackageManifest;
class ReleaseDocument;
class TransferProgressUpdater;
class WorkCompleteCallback;
class WorkflowRetryableErrorCallback;

// What the works of one transfer see of it: its parameters, services, manifests, progress record
// and HTTP session, and the callbacks through which they report back. Works hold it by shared
// pointer; it never hands out the transfer itself.
//
// Thread-safety: every operation may be called from any pool thread. The Unsafe reads and the
// manifest reads take no lock: parameters other than those the transfer writes under its lock
// do not change while works run, and the manifests are written once during initialization,
// before the works that read them run. Reports may arrive after the transfer moved on: they are
// then dropped (the interface is disconnected).
class TransferWorkInterface {
public:
    virtual ~TransferWorkInterface() = default;

    // A copy taken under the transfer's lock: a consistent snapshot, e.g. to describe a work.
    virtual TransferParams ParamsSafe() const = 0;
    // The parameters without a lock: for fields fixed while works run (ids; destPath once
    // started).
    virtual const TransferParams& ParamsUnsafe() const = 0;
    // Writes the preallocation choice under the transfer's lock, since status snapshots copy the
    // parameters under it.
    virtual void SetPreallocate(bool preallocate) = 0;
    virtual const TransferBehavior& Behavior() const = 0;
    // Empty until accepted.
    virtual std::shared_ptr<const PackageManifest> Package() const = 0;
    // The verified release document of the package; null when no keys are trusted.
    virtual std::shared_ptr<const ReleaseDocument> Release() const { return nullptr; }
    virtual std::shared_ptr<const NodeListManifest> Nodes() const = 0;
    virtual std::shared_ptr<const GeolocationManifest> Geolocation() const = 0;
    // Works count bytes through it without any lock.
    virtual std::shared_ptr<TransferProgressUpdater> Progress() const = 0;
    // Never torn by a concurrent replacement after a network error.
    virtual std::shared_ptr<http::Session> Session() const = 0;
    // The slots for chunks held in memory (chunk buffers and write caches), shared by the works
    // of this generation; lazyCapacity of them. Null: no chunk is held in a pooled buffer and
    // write caches are not bounded.
    virtual std::shared_ptr<file::ChunkBufferPool> ChunkBuffers() const { return nullptr; }

    // The callbacks to attach: to the workflow's root work, the three manifest works and the
    // initialization work. They live as long as this interface.
    virtual WorkCompleteCallback& OnWorkComplete() = 0;
    virtual WorkCompleteCallback& OnPackageAcquire() = 0;
    virtual WorkCompleteCallback& OnNodeListAcquire() = 0;
    virtual WorkCompleteCallback& OnGeolocation() = 0;
    virtual WorkCompleteCallback& OnInitialize() = 0;
    // The transfer registers it with every workflow it creates.
    virtual WorkflowRetryableErrorCallback& OnRetryableError() = 0;
    // A single-file work closed the file at `path` (relative to the destination). Safe to call
    // from a destructor under any work lock: it takes no transfer or work lock and does no I/O
    // (a file closing after a cancellation with deletion is deleted on the event work manager).
    virtual void OnFileClose(const std::string& path) = 0;
};

}  // namespace pmx
