#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "engine/service/TransferMonitorCallback.h"
#include "engine/service/TransferRootBuilders.h"
#include "updater/InstalledBundle.h"
#include "updater/UpdaterDriver.h"
#include "updater/UpdaterParams.h"
#include "updater/posix/FileBoostLocaleImpl.h"

namespace pmx {

class TransferMonitor;
class TransferService;

namespace file {
class Filesystem;
}

namespace updater {

class ProductLock;
class UpdaterFrame;
class UpdaterMessages;

// The driver of one update: downloads the download manager and its skin through the engine,
// shows the download manager's progress, then installs the download manager, launches it with
// the updater's settings and closes the window. Every failure ends in exactly one error box
// (the window's), after which the window closes; a failure stops the run: nothing is started,
// installed or launched after it, and what failed and why goes to standard error and the log.
//
// One update at a time per product folder: the driver holds the folder's ProductLock from the
// first download to the launch, waiting (up to the lock wait) while another update holds it.
//
// Built on the GUI thread; the monitor callbacks run on the monitor's thread and reach the
// window only through the frame's marshalling. Destruction (GUI thread) stops the monitor
// first, so no callback runs any more, then the service, which suspends the transfers: a later
// run resumes them from their records.
class UpdaterApplicationImpl : public UpdaterDriver, public TransferMonitorCallback {
public:
    static constexpr uint64_t kMonitorIntervalMs = 100;
    // Long enough for another update of the product to download, install and launch.
    static constexpr std::chrono::milliseconds kProductLockWait = std::chrono::minutes(10);

    // `frame` and `messages` must outlive the driver. `roots` are the work trees of the
    // engine's transfers. Errors found here (a folder that cannot be made, a transfer that
    // cannot be initialized) are queued to the window, which shows them once its event loop
    // runs; what fails to build the engine itself propagates. A malformed signer key setting
    // is refused before anything is fetched.
    UpdaterApplicationImpl(std::string bundleName, UpdaterFrame& frame, UpdaterParams params,
                           const UpdaterMessages& messages, const TransferRootBuilders& roots,
                           std::chrono::milliseconds productLockWait = kProductLockWait);
    ~UpdaterApplicationImpl() override;

    void OnTransferUpdate(const TransferStatus& status) override;
    void OnTransferInitialize(const TransferStatus& status) override;
    void OnTransferRetryableError(const TransferStatus& status) override;
    void OnTransferEnd(const TransferStatus& status) override;

protected:
    // Installs the downloaded download manager (unpacked, signature checked, swapped into
    // place) and says what to start. Throws when nothing may be started.
    virtual InstalledBundle InstallDownloadManager();

private:
    std::string LanguageId() const { return locale_.Id(); }
    std::string GameName() const { return params_.GameName(LanguageId()); }
    // Makes the product and skin folders and opens the product's lock file; false after
    // reporting what failed.
    bool PrepareFolders();
    // Holds the product lock, waiting for another update; false after reporting why not, or
    // when the driver is going.
    bool HoldProductLock();
    void InitializeTransfers();
    // The id of a transfer now initializing, or empty after reporting why there is none.
    std::string Initialize(const std::string& packageId, const TransferStatus& status);
    void OnDownloadManagerEnd(const TransferStatus& status);
    void OnSkinEnd(const TransferStatus& status);
    // Records a completed transfer's run path; false after reporting any other ending.
    bool Completed(const TransferStatus& status, std::string& runPath);
    bool LaunchDownloadManager();

    // Stops the run for `reason` (what failed and why, for the output and the log), then
    // shows the box for `error`, or the translated `text`.
    void Fail(TransferError error, const std::string& reason);
    void FailTranslated(const std::string& text, const std::string& reason);
    // Once only: nothing more starts, installs or launches, and the transfers are suspended.
    bool Stop(const std::string& reason);
    void Error(TransferError error);
    void ErrorTranslated(const std::string& text);

    // Constant after construction.
    const std::string bundleName_;
    UpdaterFrame& frame_;
    const UpdaterParams params_;
    // Why the signer key setting is malformed; empty when it is not.
    const std::string keySettingError_;
    const UpdaterMessages& messages_;
    const locale::posix::FileBoostLocaleImpl locale_;
    const std::unique_ptr<file::Filesystem> filesystem_;
    const std::chrono::milliseconds productLockWait_;
    std::string downloadManagerTransferId_;
    std::string skinTransferId_;

    // Set once, by the first failure, from any thread.
    std::atomic<bool> stopped_{false};
    // Set when destruction begins: a wait for the product lock gives up.
    std::atomic<bool> closing_{false};

    // Opened at construction; taken and released on the monitor thread. Goes after the
    // monitor, whose callbacks use it.
    std::unique_ptr<ProductLock> productLock_;

    // Monitor thread only, once the transfers are subscribed.
    bool downloadManagerDone_ = false;
    bool skinDone_ = false;
    std::string downloadManagerRunPath_;
    std::string skinRunPath_;

    // The monitor goes first: it calls the driver and polls the service.
    const std::unique_ptr<TransferService> service_;
    const std::unique_ptr<TransferMonitor> monitor_;
};

}  // namespace updater
}  // namespace pmx
