// Downloads one package with the transfer engine, the way a host program drives it:
//   pmx-engine-example PARTNER PACKAGE DEST [MANIFEST_HOST]
//   pmx-engine-example --resume TRANSFER_ID [MANIFEST_HOST]
// Ctrl-C suspends the transfer (its record stays); --resume restores it by id and finishes it.
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>

#include "engine/model/TransferConfig.h"
#include "engine/service/TransferRootBuilders.h"
#include "engine/service/TransferService.h"

namespace {

std::atomic<bool> interrupted{false};

void OnSignal(int) { interrupted = true; }

bool Ended(const pmx::TransferStatus& status) {
    using S = pmx::TransferState;
    return status.state == S::Unknown || status.state == S::Completed ||
           status.state == S::Canceled || status.state == S::Suspended ||
           (status.error != pmx::TransferError::None && !status.retryable);
}

// Polls until the transfer reaches `state` or ends; retries retryable errors once each.
pmx::TransferStatus WaitFor(pmx::TransferService& service, const std::string& id,
                            pmx::TransferState state) {
    for (;;) {
        const pmx::TransferStatus status = service.GetTransferStatus(id);
        if (status.state == state || Ended(status)) return status;
        if (interrupted) return service.SuspendTransfer(id);
        if (status.error != pmx::TransferError::None) service.RetryTransfer(id);
        std::cout << "\r" << status.progressBytes << " / " << status.totalBytes << " bytes, "
                  << status.bytesPerSecond << " B/s   " << std::flush;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool resume = argc >= 3 && std::string(argv[1]) == "--resume";
    if (!resume && argc < 4) {
        std::cerr << "usage: " << argv[0] << " PARTNER PACKAGE DEST [MANIFEST_HOST]\n"
                  << "       " << argv[0] << " --resume TRANSFER_ID [MANIFEST_HOST]\n";
        return 2;
    }
    std::signal(SIGINT, OnSignal);

    // 1. A configuration: every tunable has its default; change what the host needs.
    pmx::TransferConfig config;
    const int hostArg = resume ? 3 : 4;
    if (argc > hostArg) config.manifestHost = argv[hostArg];

    // 2. The service assembles the engine; the roots are the engine's download and
    //    verification trees.
    pmx::TransferService service(config, pmx::TransferRootBuilders::Production());

    // 3. Initialize a new transfer, or find a recorded one by id and restore it.
    std::string id;
    if (resume) {
        id = argv[2];
        if (service.RestoreTransfer(id).state == pmx::TransferState::Unknown) {
            std::cerr << "no such transfer: " << id << "\n";
            return 1;
        }
    } else {
        id = service.InitializeTransfer(argv[1], argv[2]).transferId;
    }
    std::cout << "transfer " << id << "\n";

    // 4. Once initialized, start it into its destination (a restored one keeps its own).
    pmx::TransferStatus status = WaitFor(service, id, pmx::TransferState::Initialized);
    // A recorded transfer may have completed already.
    if (status.state == pmx::TransferState::Completed) return 0;
    if (status.state != pmx::TransferState::Initialized) return 1;
    status = resume ? service.StartTransfer(id) : service.StartTransfer(id, argv[3]);

    // 5. Poll until it ends (a TransferMonitor does the same with callbacks).
    status = WaitFor(service, id, pmx::TransferState::Completed);
    std::cout << "\nstate " << int(status.state) << ", error " << int(status.error) << "\n";
    if (status.state == pmx::TransferState::Suspended) {
        std::cout << "suspended; resume with: " << argv[0] << " --resume " << id << "\n";
    }
    return status.state == pmx::TransferState::Completed ? 0 : 1;
}
