#include "updater/ArkwellUpdaterApplication.h"

namespace pmx {
namespace updater {
namespace arkwell {

ArkwellUpdaterApplication::ArkwellUpdaterApplication()
    : UpdaterApplication(kBundleFileName, kProductFolder) {}

}  // namespace arkwell
}  // namespace updater
}  // namespace pmx
