#pragma once

#include "updater/ArkwellUpdaterMessages.h"
#include "updater/UpdaterApplication.h"

namespace pmx {
namespace updater {
namespace arkwell {

// The Arkwell edition of the updater: Meridot Update. Lives on the GUI thread.
class ArkwellUpdaterApplication : public UpdaterApplication {
public:
    static constexpr char kBundleFileName[] = "Meridot Update.app";
    static constexpr char kProductFolder[] = "Arkwell/Meridot Update/Zep";

    ArkwellUpdaterApplication();

    const UpdaterMessages& Messages() const override { return messages_; }

private:
    const ArkwellUpdaterMessages messages_;
};

}  // namespace arkwell
}  // namespace updater
}  // namespace pmx
