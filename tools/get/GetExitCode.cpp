/*
 * Maps engine errors to exit statuses and to printable names, and builds the help's exit-status
 * section from the same two functions. A status is the error's enum value plus a base, so
 * renumbering TransferError changes what scripts see.
 */
#include "tools/get/GetExitCode.h"

#include <cstdint>
#include <string>

namespace pmx::tools {
namespace {

// Keeps the engine's errors clear of the fixed statuses 0 to 3.
constexpr int kErrorBase = 10;
// Gives the help its lines and their order. An error left out here would still get a status from
// ForError but no line in the help.
constexpr TransferError kErrors[] = {
    TransferError::DataError,          TransferError::NetworkError,    TransferError::OutOfMemory,
    TransferError::InsufficientSpace,  TransferError::FileAccessError, TransferError::ChecksumError,
    TransferError::FileError,          TransferError::RequestError,    TransferError::UnknownError,
    TransferError::LocationRestricted,
};

}  // namespace

int GetExitCode::ForError(TransferError error) {
    // A transfer can end badly without an error, for instance when it was canceled; that answers 1
    // instead of a bare 10.
    if (error == TransferError::None) return kFailure;
    return kErrorBase + static_cast<int>(error);
}

const char* GetExitCode::ErrorName(TransferError error) {
    switch (error) {
        case TransferError::None:
            return "None";
        case TransferError::DataError:
            return "DataError";
        case TransferError::NetworkError:
            return "NetworkError";
        case TransferError::OutOfMemory:
            return "OutOfMemory";
        case TransferError::InsufficientSpace:
            return "InsufficientSpace";
        case TransferError::FileAccessError:
            return "FileAccessError";
        case TransferError::ChecksumError:
            return "ChecksumError";
        case TransferError::FileError:
            return "FileError";
        case TransferError::RequestError:
            return "RequestError";
        case TransferError::UnknownError:
            return "UnknownError";
        case TransferError::LocationRestricted:
            return "LocationRestricted";
    }
    // Reached only by a value that is none of the enumerators above. With no default case, a
    // compiler can warn when a new enumerator is not handled.
    return "UnknownError";
}

std::string GetExitCode::HelpText() {
    std::string text =
        "Exit status:\n"
        "   0  the package is complete in DEST (or, with --verify, every file checked out)\n"
        "   1  the engine could not start, or another failure\n"
        "   2  bad command line\n"
        "   3  the destination was refused (not enough space, or not writable)\n";
    for (const TransferError error : kErrors) {
        const std::string code = std::to_string(ForError(error));
        // Right-aligns the number in four columns to match the fixed lines: "11" gets two spaces
        // in front, as " 130" gets one.
        text += std::string(4 - code.size(), ' ') + code + "  " + ErrorName(error) + "\n";
    }
    return text + " 130  interrupted: suspended, run the same command again to resume\n";
}

}  // namespace pmx::tools
