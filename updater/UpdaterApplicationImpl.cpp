#include "updater/UpdaterApplicationImpl.h"

#include <exception>
#include <iostream>
#include <utility>

#include <wx/app.h>

#include "engine/service/TransferMonitor.h"
#include "engine/service/TransferService.h"
#include "file/posix/FilesystemImpl.h"
#include "platform/Path.h"
#include "updater/DownloadManagerCommandLine.h"
#include "updater/DownloadManagerInstaller.h"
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

// The error a transfer's status names, or UnknownError when it names none.
TransferError ErrorOf(const TransferStatus& status) {
    return status.error == TransferError::None ? TransferError::UnknownError : status.error;
}

}  // namespace

UpdaterApplicationImpl::UpdaterApplicationImpl(std::string bundleName, UpdaterFrame& frame,
                                               UpdaterParams params,
                                               const UpdaterMessages& messages,
                                               const TransferRootBuilders& roots)
    : bundleName_(std::move(bundleName)),
      frame_(frame),
      params_(std::move(params)),
      messages_(messages),
      locale_(messages.Domain(), Path::Join(params_.resourcesPath, "locales/mo"),
              InitialLanguage(params_)),
      filesystem_(std::make_unique<file::posix::FilesystemImpl>()),
      service_(std::make_unique<TransferService>(params_.ToTransferConfig(), roots)),
      monitor_(std::make_unique<TransferMonitor>(*service_, kMonitorIntervalMs)) {
    const std::string title = locale_.TranslateFormat(messages_.TitleFormat(),
                                                      params_.GameName(InitialLanguage(params_)));
    frame_.SetTitle(wxString::FromUTF8(title));
    if (wxTheApp) wxTheApp->SetAppDisplayName(wxString::FromUTF8(title));
    frame_.SetProgress(0, locale_.FormatSecondsRemaining(-1));

    if (!filesystem_->EstablishNoThrow(params_.productPath) ||
        !filesystem_->EstablishNoThrow(params_.SkinPath(LanguageId()))) {
        Error(TransferError::FileAccessError);
    }
    InitializeTransfers();
}

// The members go in reverse order: the monitor first, so no callback runs while the service
// goes or once the window is gone. Nothing resets them earlier: a callback in progress reads
// them until the monitor's thread is joined.
UpdaterApplicationImpl::~UpdaterApplicationImpl() = default;

void UpdaterApplicationImpl::InitializeTransfers() {
    downloadManagerTransferId_ = Initialize(
        service_->InitializeTransfer(params_.corvanePartnerId, params_.downloadManagerId));
    skinTransferId_ = Initialize(service_->InitializeTransfer(
        params_.partnerId, params_.SkinId(LanguageId()), params_.skinVersionId));
    // Subscribed only now: the callbacks read the ids.
    for (const std::string& id : {downloadManagerTransferId_, skinTransferId_}) {
        if (!id.empty()) monitor_->Subscribe(id, *this);
    }
}

std::string UpdaterApplicationImpl::Initialize(const TransferStatus& status) {
    if (IsInitializing(status)) return status.transferId;
    Error(ErrorOf(status));
    return {};
}

void UpdaterApplicationImpl::OnTransferUpdate(const TransferStatus& status) {
    if (status.transferId != downloadManagerTransferId_ ||
        status.state != TransferState::Transferring || status.error != TransferError::None) {
        return;
    }
    frame_.SetProgress(UpdaterFrame::ProgressPercent(status.progressBytes, status.totalBytes),
                       locale_.FormatSecondsRemaining(status.secondsRemaining));
}

void UpdaterApplicationImpl::OnTransferInitialize(const TransferStatus& status) {
    if (status.error != TransferError::None) return;  // the retryable error follows
    const std::string destination =
        status.transferId == skinTransferId_ ? params_.SkinPath(LanguageId()) : params_.productPath;
    if (!filesystem_->EstablishNoThrow(destination)) {
        Error(TransferError::FileAccessError);
        return;
    }
    const TransferStatus started = service_->StartTransfer(status.transferId, destination);
    // A refused start would be reported as initialized again on every poll, for ever.
    if (!IsStarted(started)) {
        Error(ErrorOf(started));
        return;
    }
    monitor_->Subscribe(status.transferId, *this);
}

void UpdaterApplicationImpl::OnTransferRetryableError(const TransferStatus& status) {
    // The updater never retries: a person can run it again.
    OnTransferEnd(status);
}

void UpdaterApplicationImpl::OnTransferEnd(const TransferStatus& status) {
    if (status.transferId == downloadManagerTransferId_) {
        OnDownloadManagerEnd(status);
    } else if (status.transferId == skinTransferId_) {
        OnSkinEnd(status);
    } else {
        return;
    }
    if (!downloadManagerDone_ || !skinDone_) return;
    if (LaunchDownloadManager()) {
        frame_.CloseFrame();
    } else {
        ErrorTranslated(
            locale_.TranslateFormat(messages_.LaunchErrorFormat(), params_.GameName(LanguageId())));
    }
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
    std::cerr << "Transfer " << status.transferId << " ended in state "
              << static_cast<int>(status.state) << " with error " << static_cast<int>(status.error)
              << '\n';
    // Canceled, suspended or gone without an error would otherwise leave the window open with
    // nothing to say.
    Error(ErrorOf(status));
    return false;
}

bool UpdaterApplicationImpl::LaunchDownloadManager() {
    frame_.SetProgress(
        UpdaterFrame::kBarRange,
        locale_.TranslateFormat(messages_.LaunchFormat(), params_.GameName(LanguageId())));
    try {
        const InstalledBundle installed = InstallDownloadManager();
        const DownloadManagerCommandLine commandLine(params_, LanguageId(), skinRunPath_);
        std::clog << "Launching " << installed.executablePath << commandLine.Text() << '\n';
        posix::SimpleProcessImpl process(installed.executablePath);
        if (process.Launch(false, commandLine.Arguments())) return true;
        std::cerr << "The download manager could not be started\n";
    } catch (const std::exception& e) {
        std::cerr << "The download manager could not be launched: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "The download manager could not be launched: an unknown exception\n";
    }
    return false;
}

InstalledBundle UpdaterApplicationImpl::InstallDownloadManager() {
    const DownloadManagerInstaller installer(params_.productPath, bundleName_,
                                             params_.signerPublicKey);
    return installer.Install(downloadManagerRunPath_, params_.SkinId(LanguageId()));
}

void UpdaterApplicationImpl::Error(TransferError error) {
    ErrorUntranslated(messages_.FromTransferError(error));
}

void UpdaterApplicationImpl::ErrorUntranslated(const std::string& text) {
    ErrorTranslated(locale_.Translate(text));
}

void UpdaterApplicationImpl::ErrorTranslated(const std::string& text) {
    const std::string title =
        locale_.TranslateFormat(messages_.ErrorTitleFormat(), params_.GameName(LanguageId()));
    frame_.ShowErrorDialogAndClose(title, text);
}

}  // namespace updater
}  // namespace pmx
