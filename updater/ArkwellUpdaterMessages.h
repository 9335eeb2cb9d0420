#pragma once

#include "updater/UpdaterMessages.h"

namespace pmx {
namespace updater {
namespace arkwell {

// The texts of the Arkwell edition (Meridot Update).
class ArkwellUpdaterMessages : public UpdaterMessages {
public:
    // The customer's support site, named in error texts. The catalogues' keys contain it, so a
    // change here goes with a change of every catalogue.
    static constexpr char kSupportSite[] = "support.arkwell.invalid";

    std::string Domain() const override;
    std::string FromTransferError(TransferError error) const override;
    std::string TitleFormat() const override;
    std::string ErrorTitleFormat() const override;
    std::string LaunchFormat() const override;
    std::string LaunchErrorFormat() const override;
    std::string BusyFormat() const override;
};

}  // namespace arkwell
}  // namespace updater
}  // namespace pmx
