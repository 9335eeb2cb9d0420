/*
 * Carries one request from options to exit status. Run blocks the signals, builds the engine's
 * service and hands over to Follower, which restores or creates the transfer and then loops: wait
 * briefly for a signal, read the status, let Step act on it. Begin, Step, Start and OnError share
 * a convention: -1 means go on, any other value is the exit status. The stored transfer id links
 * one run to the next: saved once a transfer is created, forgotten on completion or a final
 * failure, kept on an interruption or a retryable error.
 */
#include "tools/get/GetSession.h"

#include <csignal>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "engine/model/TransferConfig.h"
#include "engine/service/TransferRootBuilders.h"
#include "engine/service/TransferService.h"
#include "platform/StandardFolders.h"
#include "tools/get/GetExitCode.h"
#include "tools/get/ProgressReporter.h"
#include "tools/get/TransferIdStore.h"

namespace pmx::tools {
namespace {

namespace fs = std::filesystem;
using Clock = ProgressReporter::Clock;

// How often the transfer's status is read: each wait adds up to this much to a run's start and
// end (100 ms cost a 1 MiB download 0.14 s of its 0.26), and a read is only a locked copy.
constexpr long kPollNanoseconds = 20'000'000;
// Errors the engine calls retryable are retried this many times before pmx-get gives up
// (keeping the record, so a later run resumes).
constexpr int kRetries = 2;

// An empty option leaves TransferConfig's own default in place. caFile and trustedKeys are copied
// as they are, since empty has a meaning of its own for them: the system's store, and no check.
TransferConfig ConfigFor(const GetOptions& options) {
    TransferConfig config;
    if (!options.manifestHost.empty()) config.manifestHost = options.manifestHost;
    if (!options.manifestScheme.empty()) config.manifestScheme = options.manifestScheme;
    config.caFile = options.caFile;
    if (!options.geolocationUrl.empty()) config.geolocationUrl = options.geolocationUrl;
    if (!options.analyticsUrl.empty()) {
        // One option feeds both analytics addresses, so they cannot be set apart from the command
        // line.
        config.transferAnalyticsUrl = options.analyticsUrl;
        config.eventAnalyticsUrl = options.analyticsUrl;
    }
    if (options.logMask) config.logMask = *options.logMask;
    config.trustedKeys = options.trustedKeys;
    return config;
}

// A verification-only run plugs the verification tree in as the download's root too: the
// service drives every transfer through its download operations.
TransferRootBuilders RootsFor(const GetOptions& options) {
    TransferRootBuilders roots = TransferRootBuilders::Production();
    if (options.verify) roots.package = roots.verification;
    return roots;
}

// Names the request: a run finds the record of an earlier one only if partner, package, version,
// mode and destination all match. The newlines keep fields apart, so "ab" with "c" differs from
// "a" with "bc". Verifying and downloading into one folder have separate records, and leaving the
// version out is a different request from naming it.
std::string RequestKey(const GetOptions& options, const std::string& destPath) {
    return options.partnerId + '\n' + options.packageId + '\n' + options.versionId + '\n' +
           (options.verify ? "verify\n" : "download\n") + destPath;
}

// --json wins over --quiet when both are given; the terminal matters only when neither is.
ProgressReporter::Style StyleFor(const GetOptions& options, bool terminal) {
    if (options.json) return ProgressReporter::Style::Json;
    if (options.quiet) return ProgressReporter::Style::Quiet;
    return terminal ? ProgressReporter::Style::Terminal : ProgressReporter::Style::Lines;
}

// Follows one transfer of a running service to its end.
class Follower {
public:
    // Service, ids and reporter are held by reference and must outlive the Follower.
    Follower(TransferService& service, const TransferIdStore& ids, ProgressReporter& reporter,
             std::string destPath)
        : service_(service), ids_(ids), reporter_(reporter), destPath_(std::move(destPath)) {
        // Reads id_ when called, not now, so it can be installed before the transfer is known.
        reporter_.SetNodeStatistics([this] { return service_.GetNodeStatistics(id_); });
    }
    // The callback holds this pointer and the reporter lives on, so it must be taken back.
    ~Follower() { reporter_.SetNodeStatistics(nullptr); }
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    // The signals must already be blocked in this thread; otherwise their default action could end
    // the process before sigtimedwait sees them.
    int Run(const GetOptions& options, const sigset_t& signals) {
        const int begun = Begin(options);
        if (begun >= 0) return begun;
        const timespec poll = {0, kPollNanoseconds};
        for (;;) {
            // Both the loop's pause and its signal check: it returns the signal's number as soon
            // as one is pending, or -1 after 20 ms, so Ctrl-C does not wait for the next poll.
            if (sigtimedwait(&signals, nullptr, &poll) > 0) return Interrupt();
            const int ended = Step(service_.GetTransferStatus(id_));
            if (ended >= 0) return ended;
        }
    }

private:
    // Restores the transfer a former run left, or creates one; an exit status when that fails,
    // else -1.
    int Begin(const GetOptions& options) {
        id_ = ids_.Load();
        const TransferState former =
            id_.empty() ? TransferState::Unknown : service_.GetTransferStatus(id_).state;
        // A former run completed it and ended before forgetting it.
        if (former == TransferState::Completed) return Step(service_.GetTransferStatus(id_));
        // A restore that answers Unknown leaves restored_ false, and control falls through to
        // creating a new transfer, as for any other former state.
        if (former == TransferState::Suspended) {
            const TransferStatus status = service_.RestoreTransfer(id_);
            restored_ = status.state != TransferState::Unknown;
            if (restored_) reporter_.Event("resumed", status);
        }
        if (restored_) return -1;
        const TransferStatus status =
            options.versionId.empty()
                ? service_.InitializeTransfer(options.partnerId, options.packageId)
                : service_.InitializeTransfer(options.partnerId, options.packageId,
                                              options.versionId);
        // id_ still holds what Load returned, so forgetting here also drops a record that could
        // not be resumed.
        if (status.state == TransferState::Unknown) {
            return Fail("the engine refused the transfer", status, true);
        }
        id_ = status.transferId;
        try {
            // Saved before anything is transferred, so a run killed at any later point can be
            // found again.
            ids_.Save(id_);
        } catch (const std::exception& e) {
            // Without a record no later run could find this transfer, so it is canceled rather
            // than left behind.
            service_.CancelTransfer(id_, false);
            reporter_.Failure(e.what(), status, GetExitCode::kFailure);
            return GetExitCode::kFailure;
        }
        reporter_.Event("initializing", status);
        return -1;
    }

    // One look at the transfer; an exit status once it is over, else -1.
    int Step(const TransferStatus& status) {
        // Checked before the state, so an error takes precedence whatever state comes with it.
        if (status.error != TransferError::None) return OnError(status);
        switch (status.state) {
            case TransferState::Initialized:
                // started_ keeps a status that still reads Initialized after the start from
                // starting the transfer again.
                return started_ ? -1 : Start(status);
            case TransferState::Completed:
                reporter_.Event("completed", status);
                ids_.Forget();
                return GetExitCode::kSuccess;
            case TransferState::Suspended:
                // Reached when the suspension did not come from Interrupt; the record stays, so
                // the exit status is the same.
                reporter_.Event("suspended", status);
                return GetExitCode::kInterrupted;
            case TransferState::Canceled:
            case TransferState::Unknown:
                // The error is None at this point, so Fail answers 1.
                return Fail("the transfer ended without completing", status, true);
            default:
                reporter_.Update(status, Clock::now());
                return -1;
        }
    }

    int Start(const TransferStatus& initialized) {
        started_ = true;
        // A restored transfer passed this check in its first run and has its folder already, which
        // is why it is also started without one below.
        if (!restored_) {
            std::error_code error;
            // The error code is deliberately not read: CanTransferTo, next, decides whether the
            // folder will do.
            fs::create_directories(destPath_, error);
            if (!service_.CanTransferTo(id_, destPath_)) {
                service_.CancelTransfer(id_, false);
                ids_.Forget();
                reporter_.Failure(
                    "cannot transfer to " + destPath_ + " (not enough free space, or not writable)",
                    initialized, GetExitCode::kDestinationRefused);
                return GetExitCode::kDestinationRefused;
            }
        }
        const TransferStatus status =
            restored_ ? service_.StartTransfer(id_) : service_.StartTransfer(id_, destPath_);
        // Refused outright (another transfer fills the folder): nothing changed, and the
        // record, perhaps that other run's, stays.
        if (status.state == TransferState::Initialized && status.error != TransferError::None) {
            return Fail(Describe(status), status, false);
        }
        reporter_.Event("started", status);
        return -1;
    }

    int OnError(const TransferStatus& status) {
        if (status.retryable && retries_ < kRetries) {
            // Counts for the whole run and is not reset by progress: two retryable errors are
            // retried, the third ends the run.
            ++retries_;
            reporter_.Event("retrying", service_.RetryTransfer(id_));
            return -1;
        }
        // A retryable error keeps its record (the service suspends it on the way out), so the
        // same command resumes once the cause is gone.
        return Fail(Describe(status), status, !status.retryable);
    }

    // With forget, both the engine's transfer and the record go, so the next run starts afresh;
    // without it both stay for a resume. The exit status comes from status.error, not from the
    // message.
    int Fail(const std::string& message, const TransferStatus& status, bool forget) {
        if (forget && !id_.empty()) {
            service_.CancelTransfer(id_, false);
            ids_.Forget();
        }
        const int code = GetExitCode::ForError(status.error);
        reporter_.Failure(message, status, code);
        return code;
    }

    int Interrupt() {
        // The record is left alone, which is what lets the same command resume.
        reporter_.Event("suspended", service_.SuspendTransfer(id_));
        return GetExitCode::kInterrupted;
    }

    // The engine's own message wins; the switch adds a general hint only when there is none.
    // Errors without a hint give just their name.
    static std::string Describe(const TransferStatus& status) {
        std::string text = std::string(GetExitCode::ErrorName(status.error));
        if (!status.errorMessage.empty()) return text + ": " + status.errorMessage;
        switch (status.error) {
            case TransferError::NetworkError:
                text += ": a server could not be reached";
                break;
            case TransferError::DataError:
                text +=
                    ": a manifest is missing or unreadable (unknown partner, package or "
                    "version?)";
                break;
            case TransferError::RequestError:
                text += ": a download node refused a request";
                break;
            case TransferError::InsufficientSpace:
                text += ": the destination is full";
                break;
            case TransferError::ChecksumError:
                text += ": files differ from the package";
                break;
            case TransferError::LocationRestricted:
                text += ": the package is not available in this country";
                break;
            default:
                break;
        }
        return text;
    }

    TransferService& service_;
    const TransferIdStore& ids_;
    ProgressReporter& reporter_;
    const std::string destPath_;
    // Empty until Begin has loaded or created a transfer; Fail tests this before canceling.
    std::string id_;
    bool restored_ = false;
    bool started_ = false;
    int retries_ = 0;
};

}  // namespace

int GetSession::Run(const GetOptions& options, std::ostream& out, std::ostream& err,
                    bool terminal) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Created before the mask is set, because a failure to set it is already reported through it.
    ProgressReporter reporter(StyleFor(options, terminal), out, err);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        reporter.Failure("cannot block signals", TransferStatus(TransferError::None),
                         GetExitCode::kFailure);
        return GetExitCode::kFailure;
    }
    const TransferConfig config = ConfigFor(options);
    // Made absolute and normalized because it is part of the request's key: from /work, "dest" and
    // "./x/../dest" both become "/work/dest" and find the same record.
    const std::string destPath = fs::absolute(options.destPath).lexically_normal().string();
    // The records lie beside the engine's transfers folder: if that is "a/b", they go to
    // "a/pmx-get" under the user's application data.
    const TransferIdStore ids((fs::path(StandardFolders::ApplicationData(ResourceDomain::User)) /
                               fs::path(config.transfersFolder).parent_path() / "pmx-get")
                                  .string(),
                              RequestKey(options, destPath));
    std::unique_ptr<TransferService> service;
    try {
        // Built through a pointer so that only the construction is inside the try, while the
        // service lives on after it.
        service = std::make_unique<TransferService>(config, RootsFor(options));
    } catch (const std::exception& e) {
        reporter.Failure(std::string("cannot start the engine: ") + e.what(),
                         TransferStatus(TransferError::None), GetExitCode::kFailure);
        return GetExitCode::kFailure;
    }
    // The temporary Follower dies at the end of this statement, before the service, ids and
    // reporter it refers to.
    return Follower(*service, ids, reporter, destPath).Run(options, signals);
}

}  // namespace pmx::tools
