#pragma once

#include <string>

#include "engine/model/TransferError.h"

namespace pmx {
namespace updater {

// Every text an edition of the updater shows. The texts are English catalogue keys that the
// locale translates; formats hold "{1}" where the product name goes. Implementations are
// immutable and safe from any thread.
class UpdaterMessages {
public:
    virtual ~UpdaterMessages() = default;

    // The translation catalogue's domain.
    virtual std::string Domain() const = 0;
    virtual std::string FromTransferError(TransferError error) const = 0;
    virtual std::string TitleFormat() const = 0;
    virtual std::string ErrorTitleFormat() const = 0;
    virtual std::string LaunchFormat() const = 0;
    virtual std::string LaunchErrorFormat() const = 0;
    // Another update of the same product did not finish in time.
    virtual std::string BusyFormat() const = 0;
};

}  // namespace updater
}  // namespace pmx
