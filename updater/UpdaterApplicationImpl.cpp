#include "updater/UpdaterApplicationImpl.h"

#include <exception>
#include <iostream>
#include <utility>

#include <wx/app.h>

#include "engine/service/TransferMonitor.h"
#include "engine/service/TransferService.h"
#include "engine/trust/TrustException.h"
#include "file/posix/FilesystemImpl.h"
#include "platform/Path.h"
#include "updater/DownloadManagerCommandLine.h"
#include "updater/DownloadManagerInstaller.h"
#include "updater/ProductLock.h"
#include "updater/UpdaterFrame.h"
#include "updater/UpdaterMessages.h"
#include "updater/posix/SimpleProcessImpl.h"

namespace pmx {
namespace updater {
namespace {

// The locale's language: the initial language when the edition is localised, else the
// system's.
std::string InitialLanguage(const UpdaterParams& params) {
    return params.languages.empty() ? std::string() : params.initialLanguage;
}

// A transfer the engine took on: it has an id and is on its way.
bool IsInitializing(const TransferStatus& status) {
    return !status.transferId.empty() && status.error == TransferError::None &&
           status.state != TransferState::Unknown;
}

// The transfer accepted its start (or was already done).
bool IsStarted(const TransferStatus& status) {
    return status.error == TransferError::None &&
           (status.state == TransferState::Transferring ||
            status.state == TransferState::TransferringPaused ||
            status.state == TransferState::Completed);
}

// "state S, error E" of a transfer's status, for people reading the output and the log.
std::string StateAndError(const TransferStatus& status) {
    return "state " + std::to_string(static_cast<int>(status.state)) + ", error " +
           std::to_string(static_cast<int>(status.error));
}

// The error a transfer's status names, or UnknownError when it names none.
TransferError ErrorOf(const TransferStatus& status) {
    return status.error == TransferError::None ? TransferError::UnknownError : status.error;
}

// Why the signer key setting cannot be used, or empty. Without a key nothing downloaded could be
// installed, so nothing is downloaded.
std::string KeySettingError(const UpdaterParams& params) {
    try {
        if (params.SignerKeys().Empty()) {
            return "the setting " + std::string(UpdaterParams::kSignerPublicKeySetting) +
                   " is not set";
        }
        return {};
    } catch (const TrustException& e) {
        return e.what();
    }
}

// The engine's settings. Under a malformed key setting the engine gets no keys, but it runs no
// transfer either: it only logs why the run stopped.
TransferConfig EngineConfig(UpdaterParams params, const std::string& keySettingError) {
    if (!keySettingError.empty()) params.signerPublicKey.clear();
    return params.ToTransferConfig();
}

}  // namespace

UpdaterApplicationImpl::UpdaterApplicationImpl(std::string bundleName, UpdaterFrame& frame,
                                               UpdaterParams params,
                                               const UpdaterMessages& messages,
                                               const TransferRootBuilders& roots,
                                               std::chrono::milliseconds productLockWait)
    : bundleName_(std::move(bundleName)),
      frame_(frame),
      params_(std::move(params)),
      keySettingError_(KeySettingError(params_)),
      messages_(messages),
      locale_(messages.Domain(), Path::Join(params_.resourcesPath, "locales/mo"),
              InitialLanguage(params_)),
      filesystem_(std::make_unique<file::posix::FilesystemImpl>()),
      productLockWait_(productLockWait),
      service_(std::make_unique<TransferService>(EngineConfig(params_, keySettingError_), roots)),
      monitor_(std::make_unique<TransferMonitor>(*service_, kMonitorIntervalMs)) {
    const std::string title = locale_.TranslateFormat(messages_.TitleFormat(),
                                                      params_.GameName(InitialLanguage(params_)));
    frame_.SetTitle(wxString::FromUTF8(title));
    if (wxTheApp) wxTheApp->SetAppDisplayName(wxString::FromUTF8(title));
    frame_.SetProgress(0, locale_.FormatSecondsRemaining(-1));

    if (!keySettingError_.empty()) {
        // As the installer would refuse it at the end, but before anything is downloaded.
        FailTranslated(locale_.TranslateFormat(messages_.LaunchErrorFormat(), GameName()),
                       keySettingError_);
        return;
    }
    if (PrepareFolders()) InitializeTransfers();
}

// The members go in reverse order: the monitor first, so no callback runs while the service
// goes or once the window is gone. Nothing resets them earlier: a callback in progress reads
// them until the monitor's thread is joined, which a wait for the product lock would delay.
UpdaterApplicationImpl::~UpdaterApplicationImpl() { closing_ = true; }

bool UpdaterApplicationImpl::PrepareFolders() {
    try {
        filesystem_->Establish(params_.productPath);
        productLock_ = std::make_unique<ProductLock>(params_.productPath);
        filesystem_->Establish(params_.SkinPath(LanguageId()));
        return true;
    } catch (const std::exception& e) {
        Fail(TransferError::FileAccessError, e.what());
        return false;
    }
}

bool UpdaterApplicationImpl::HoldProductLock() {
    const auto giveUp = [this] { return closing_.load(); };
    try {
        if (productLock_->Acquire(std::chrono::milliseconds(0), giveUp)) return true;
        std::cerr << "meridot-update: another update of the product holds '" << productLock_->Path()
                  << "'; waiting for it\n";
        if (productLock_->Acquire(productLockWait_, giveUp)) return true;
        if (closing_) return false;
        FailTranslated(locale_.TranslateFormat(messages_.BusyFormat(), GameName()),
                       "another update of the product holds '" + productLock_->Path() + "'");
    } catch (const std::exception& e) {
        Fail(TransferError::FileAccessError, e.what());
    }
    return false;
}

void UpdaterApplicationImpl::InitializeTransfers() {
    downloadManagerTransferId_ = Initialize(
        params_.downloadManagerId,
        service_->InitializeTransfer(params_.corvanePartnerId, params_.downloadManagerId));
    if (stopped_) return;
    const std::string skinId = params_.SkinId(LanguageId());
    skinTransferId_ = Initialize(
        skinId, service_->InitializeTransfer(params_.partnerId, skinId, params_.skinVersionId));
    // Subscribed only now: the callbacks read the ids.
    for (const std::string& id : {downloadManagerTransferId_, skinTransferId_}) {
        if (!id.empty()) monitor_->Subscribe(id, *this);
    }
}

std::string UpdaterApplicationImpl::Initialize(const std::string& packageId,
                                               const TransferStatus& status) {
    if (IsInitializing(status)) return status.transferId;
    Fail(ErrorOf(status), "the transfer of package '" + packageId + "' could not be initialized (" +
                              StateAndError(status) + ")");
    return {};
}

void UpdaterApplicationImpl::OnTransferUpdate(const TransferStatus& status) {
    if (stopped_ || status.transferId != downloadManagerTransferId_ ||
        status.state != TransferState::Transferring || status.error != TransferError::None) {
        return;
    }
    frame_.SetProgress(UpdaterFrame::ProgressPercent(status.progressBytes, status.totalBytes),
                       locale_.FormatSecondsRemaining(status.secondsRemaining));
}

void UpdaterApplicationImpl::OnTransferInitialize(const TransferStatus& status) {
    if (stopped_ || status.error != TransferError::None) return;  // the retryable error follows
    if (!HoldProductLock()) return;
    const std::string destination =
        status.transferId == skinTransferId_ ? params_.SkinPath(LanguageId()) : params_.productPath;
    try {
        filesystem_->Establish(destination);
    } catch (const std::exception& e) {
        Fail(TransferError::FileAccessError, e.what());
        return;
    }
    const TransferStatus started = service_->StartTransfer(status.transferId, destination);
    // A refused start would be reported as initialized again on every poll, for ever.
    if (!IsStarted(started)) {
        std::string why =
            "the transfer " + status.transferId + " could not start into '" + destination + "'";
        if (!started.errorMessage.empty()) why += ": " + started.errorMessage;
        Fail(ErrorOf(started), why);
        return;
    }
    monitor_->Subscribe(status.transferId, *this);
}

void UpdaterApplicationImpl::OnTransferRetryableError(const TransferStatus& status) {
    // The updater never retries: a person can run it again.
    OnTransferEnd(status);
}

void UpdaterApplicationImpl::OnTransferEnd(const TransferStatus& status) {
    if (stopped_) return;
    if (status.transferId == downloadManagerTransferId_) {
        OnDownloadManagerEnd(status);
    } else if (status.transferId == skinTransferId_) {
        OnSkinEnd(status);
    } else {
        return;
    }
    if (!downloadManagerDone_ || !skinDone_) return;
    if (LaunchDownloadManager()) frame_.CloseFrame();
}

void UpdaterApplicationImpl::OnDownloadManagerEnd(const TransferStatus& status) {
    downloadManagerDone_ = Completed(status, downloadManagerRunPath_);
}

void UpdaterApplicationImpl::OnSkinEnd(const TransferStatus& status) {
    skinDone_ = Completed(status, skinRunPath_);
}

bool UpdaterApplicationImpl::Completed(const TransferStatus& status, std::string& runPath) {
    if (status.error == TransferError::None && status.state == TransferState::Completed) {
        runPath = status.runPath;
        return true;
    }
    // Canceled, suspended or gone without an error would otherwise leave the window open with
    // nothing to say. The engine's message says what failed, such as a refused release.
    std::string why =
        "the transfer " + status.transferId + " ended (" + StateAndError(status) + ")";
    if (!status.errorMessage.empty()) why += ": " + status.errorMessage;
    Fail(ErrorOf(status), why);
    return false;
}

bool UpdaterApplicationImpl::LaunchDownloadManager() {
    frame_.SetProgress(UpdaterFrame::kBarRange,
                       locale_.TranslateFormat(messages_.LaunchFormat(), GameName()));
    std::string reason;
    try {
        const InstalledBundle installed = InstallDownloadManager();
        const DownloadManagerCommandLine commandLine(params_, LanguageId(), skinRunPath_);
        std::clog << "Launching " << installed.executablePath << commandLine.Text() << '\n';
        posix::SimpleProcessImpl process(installed.executablePath);
        const bool launched = process.Launch(false, commandLine.Arguments());
        // The product runs on its own now: the next update may begin.
        productLock_->Release();
        if (launched) return true;
        reason = "'" + installed.executablePath + "' could not be started";
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "an unknown exception";
    }
    FailTranslated(locale_.TranslateFormat(messages_.LaunchErrorFormat(), GameName()),
                   "the download manager could not be launched: " + reason);
    return false;
}

InstalledBundle UpdaterApplicationImpl::InstallDownloadManager() {
    const DownloadManagerInstaller installer(params_.productPath, bundleName_,
                                             params_.signerPublicKey);
    return installer.Install(downloadManagerRunPath_, params_.SkinId(LanguageId()));
}

void UpdaterApplicationImpl::Fail(TransferError error, const std::string& reason) {
    if (Stop(reason)) Error(error);
}

void UpdaterApplicationImpl::FailTranslated(const std::string& text, const std::string& reason) {
    if (Stop(reason)) ErrorTranslated(text);
}

bool UpdaterApplicationImpl::Stop(const std::string& reason) {
    if (stopped_.exchange(true)) return false;
    std::cerr << "meridot-update: " << reason << '\n';
    service_->LogHostError("update", reason);
    // The box waits for a person; the downloads must not go on behind it. Their records stay,
    // so the next run resumes them.
    for (const std::string& id : {downloadManagerTransferId_, skinTransferId_}) {
        if (!id.empty()) service_->SuspendTransfer(id);
    }
    return true;
}

void UpdaterApplicationImpl::Error(TransferError error) {
    ErrorTranslated(locale_.Translate(messages_.FromTransferError(error)));
}

void UpdaterApplicationImpl::ErrorTranslated(const std::string& text) {
    const std::string title = locale_.TranslateFormat(messages_.ErrorTitleFormat(), GameName());
    frame_.ShowErrorDialogAndClose(title, text);
}

}  // namespace updater
}  // namespace pmx
