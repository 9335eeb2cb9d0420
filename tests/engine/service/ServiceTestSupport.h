/*
 * Sets up stored transfers for service tests: a real manager keeps its records through a JSON
 * store in a given folder, with real work managers behind it. A test fills in the spec, asks the
 * harness for an initialized transfer and then drives it directly or through the manager; the spec
 * shapes the work tree of each workflow created afterwards. The log manager hands the name of an
 * executed event to a hook, so a hook that blocks holds the executing thread at a known point.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/analytics/NullAnalyticsManager.h"
#include "engine/service/DestinationClaims.h"
#include "engine/service/JsonTempFileManifestStore.h"
#include "engine/service/StoredTransferFactory.h"
#include "engine/service/TempFileTransferManager.h"
#include "engine/service/TransferManifest.h"
#include "tests/engine/transfer/TransferTestSupport.h"

namespace pmx::test {

// A log manager that lets a test hold a thread inside the tracking of a named event, the
// moment after the transfer released its lock and before the operation returns.
class HookedLogManager : public WorkLogManager {
public:
    using Hook = std::function<void(const std::string& event)>;

    explicit HookedLogManager(file::Filesystem& filesystem)
        : WorkLogManager(EventType::Event, "unused", filesystem, 0) {}
    // Events are stopped in this destructor body, while mutex_ and hook_ still exist: an entry
    // uses both when it executes, and they are gone by the time the base destructor runs.
    ~HookedLogManager() override { StopEvents(); }

    void SetHook(Hook hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }
    std::shared_ptr<pmx::TrackEventWork> CreateEventWork(EventType type) override {
        return std::shared_ptr<pmx::TrackEventWork>(new Entry(type, *this));
    }

private:
    class Entry : public pmx::TrackEventWork {
    public:
        Entry(EventType type, HookedLogManager& manager)
            : pmx::TrackEventWork(type), manager_(manager) {}
        WorkStatus ExecuteTask() override {
            // The hook is copied under the lock and called after its release, so a hook that
            // blocks for long does not block SetHook. An entry that has already made its copy
            // still runs the old hook after a change.
            Hook hook;
            {
                std::lock_guard<std::mutex> lock(manager_.mutex_);
                hook = manager_.hook_;
            }
            if (hook) hook(Tree().get<std::string>("event", ""));
            return WorkStatus(WorkResult::Success);
        }

    private:
        HookedLogManager& manager_;
    };

    std::mutex mutex_;
    Hook hook_;
};

// Stored transfers over a record folder, with the services and work managers they need and
// trees that follow `spec`. Declare it after the file system and log manager it is given.
class RecordsHarness {
public:
    // Members are built in the order of their declarations, not of this list, so behavior_ comes
    // last, after the factories and work managers passed to it.
    RecordsHarness(file::Filesystem& filesystem, WorkLogManager& log, std::string folder)
        : store(folder, filesystem),
          claims_((std::filesystem::path(folder).parent_path() / "destinations").string(),
                  filesystem),
          behavior_(TransferHarness::Config(), sessions_, Untouched<http::RequestFactory>(),
                    filesystem, Untouched<PackageManifestFactory>(),
                    Untouched<NodeListManifestFactory>(), Untouched<GeolocationManifestFactory>(),
                    factory_, Untouched<TransferOptimizer>(), analytics_, log, events_, works_) {}
    // The manager is declared before the work managers and factories and would otherwise be
    // destroyed after them. Resetting it here ends it while they still exist.
    ~RecordsHarness() { manager.reset(); }

    const TransferBehavior& Behavior() const { return behavior_; }

    // A new transfer of the manager, initialized.
    std::shared_ptr<Transfer> Initialized() {
        TransferParams params;
        params.SetPartnerId(spec.partnerId).SetPackageId(spec.packageId);
        std::shared_ptr<Transfer> transfer = manager->CreateTransfer(params, behavior_);
        if (!transfer) return nullptr;
        transfer->Initialize();
        if (!WaitUntil([&] { return transfer->GetStatus().state == TransferState::Initialized; }))
            return nullptr;
        return transfer;
    }

    TreeSpec spec;
    JsonTempFileManifestStore<TransferManifest> store;
    std::unique_ptr<TempFileTransferManager> manager =
        std::make_unique<TempFileTransferManager>(store);

private:
    http::RoundRobinSessionFactory sessions_;
    NullAnalyticsManager analytics_;
    AsioWorkManager events_{1, true};
    AsioWorkManager works_{4, false};
    TransferPackageWorkflowFactory workflows_{
        [this](const std::shared_ptr<TransferWorkInterface>& iface) {
            return TestRootWork::Create(spec, iface);
        }};
    DestinationClaims claims_;
    StoredTransferFactory factory_{store, workflows_, claims_};
    const TransferBehavior behavior_;
};

}  // namespace pmx::test
