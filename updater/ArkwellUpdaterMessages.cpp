/*
 * Supplies the texts of one updater edition: a fixed message for each kind of transfer error, and
 * format strings for titles, launching and the busy state. Nothing is stored or computed from
 * earlier calls.
 */
#include "updater/ArkwellUpdaterMessages.h"

namespace pmx {
namespace updater {
namespace arkwell {

std::string ArkwellUpdaterMessages::Domain() const { return "arkwell-updater"; }

// Listed errors get advice the user can act on. The two file errors share one text.
std::string ArkwellUpdaterMessages::FromTransferError(TransferError error) const {
    switch (error) {
        case TransferError::NetworkError:
            return "Internet connection not established. Check the Internet connection and "
                   "please try again.";
        case TransferError::OutOfMemory:
            return "Out of memory. Free up some memory and try again.";
        case TransferError::InsufficientSpace:
            return "Not enough storage. Free some space and please try again.";
        case TransferError::FileAccessError:
        case TransferError::FileError:
            return "Trouble writing to storage. Make sure the user account has sufficient "
                   "permissions and please try again.";
        case TransferError::LocationRestricted:
            // The first literal is made a std::string because + cannot join two plain character
            // arrays.
            return std::string("This download is not available in your location. Please visit ") +
                   kSupportSite + " for more information.";
        // Takes every value not listed above, so an error added to the enumeration gets this
        // general text until it has a case of its own.
        default:
            return std::string("An unexpected error occurred. For more information please visit ") +
                   kSupportSite;
    }
}

// The {1} is returned unfilled, here and in the formats below; the caller has to replace it.
std::string ArkwellUpdaterMessages::TitleFormat() const { return "Meridot Update ({1})"; }

std::string ArkwellUpdaterMessages::ErrorTitleFormat() const {
    return "Meridot Update ({1}) Error";
}

std::string ArkwellUpdaterMessages::LaunchFormat() const {
    return "Launching Meridot Update ({1})";
}

std::string ArkwellUpdaterMessages::LaunchErrorFormat() const {
    return std::string("Meridot Update ({1}) could not be launched. Please visit ") + kSupportSite +
           " for further assistance.";
}

std::string ArkwellUpdaterMessages::BusyFormat() const {
    return "Meridot Update ({1}) is already being updated. Please wait until that update has "
           "finished and try again.";
}

}  // namespace arkwell
}  // namespace updater
}  // namespace pmx
