#include "engine/works/DurableFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "file/posix/ScopedDescriptor.h"

namespace pmx {
namespace {

// On the device before the rename, or a crash could leave a renamed empty record.
bool WriteSynced(const std::string& path, const std::string& text) {
    file::posix::ScopedDescriptor out =
        file::posix::ScopedDescriptor::Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    return out &&
           ::write(out.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
           ::fsync(out.Get()) == 0 && out.Close();
}

// The rename survives a crash only once the folder is on the device too.
void SyncFolder(const std::string& folder) {
    const file::posix::ScopedDescriptor descriptor =
        file::posix::ScopedDescriptor::OpenRoot(folder);
    if (descriptor) ::fsync(descriptor.Get());
}

}  // namespace

void DurableFile::Replace(const std::string& path, const std::string& text,
                          const std::string& what) {
    const std::string temporary = path + ".tmp";
    std::error_code error;
    if (!WriteSynced(temporary, text)) {
        const std::string reason = std::strerror(errno);
        std::filesystem::remove(temporary, error);
        throw std::runtime_error("cannot write the " + what + " '" + path + "': " + reason);
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw std::runtime_error("cannot write the " + what + " '" + path +
                                 "': " + error.message());
    }
    SyncFolder(std::filesystem::path(path).parent_path().string());
}

}  // namespace pmx
