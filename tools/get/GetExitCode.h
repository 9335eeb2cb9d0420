#pragma once

#include <string>

#include "engine/model/TransferError.h"

namespace pmx::tools {

// The exit status of pmx-get: fixed values, documented in --help, that scripts rely on.
class GetExitCode {
public:
    static constexpr int kSuccess = 0;
    // The engine could not be set up, or the transfer ended in a way no error describes.
    static constexpr int kFailure = 1;
    static constexpr int kUsage = 2;
    // The engine refused the destination (not enough space, or not a folder it can write).
    static constexpr int kDestinationRefused = 3;
    // Suspended by SIGINT or SIGTERM; the same command resumes (128 + SIGINT, as shells do).
    static constexpr int kInterrupted = 130;

    // 10 plus the error's number: 11 for a data error up to 20 for a restricted location.
    static int ForError(TransferError error);
    // The error's name as written in messages and events ("NetworkError").
    static const char* ErrorName(TransferError error);
    // The "Exit status:" section of --help.
    static std::string HelpText();
};

}  // namespace pmx::tools
