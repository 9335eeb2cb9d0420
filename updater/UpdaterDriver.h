#pragma once

namespace pmx {
namespace updater {

// The object that runs one update while the window is open: it owns the transfers, calls the
// window (UpdaterFrame) from its own threads, installs and launches. The application creates it
// once the window exists (UpdaterApplication::CreateImpl) and destroys it when the window
// closes; that is all the application needs of it.
//
// Destroying it must stop and join every thread that may still call the window: the window is
// destroyed right after.
class UpdaterDriver {
public:
    virtual ~UpdaterDriver() = default;

protected:
    UpdaterDriver() = default;
    UpdaterDriver(const UpdaterDriver&) = delete;
    UpdaterDriver& operator=(const UpdaterDriver&) = delete;
};

}  // namespace updater
}  // namespace pmx
