#include "engine/works/RemoveDroppedFilesWork.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <fcntl.h>
#include <sys/stat.h>

#include "engine/analytics/WorkLogManager.h"
#include "engine/manifest/PackageManifest.h"
#include "engine/transfer/TransferErrorData.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/InstalledFiles.h"
#include "file/posix/ScopedDescriptor.h"
#include "platform/Path.h"

namespace pmx {
namespace {

using file::posix::ScopedDescriptor;

// The names of a relative path; none for a path that could leave the folder or names nothing.
std::vector<std::string> Parts(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(begin, end - begin);
        if (part == ".." || part.find('\0') != std::string::npos) return {};
        if (!part.empty() && part != ".") parts.push_back(part);
        begin = end + 1;
    }
    return parts;
}

// One spelling per file, so that lists compare by the files they name.
std::string Normal(const std::string& path) {
    std::string normal;
    for (const std::string& part : Parts(path)) normal += (normal.empty() ? "" : "/") + part;
    return normal;
}

std::set<std::string> NormalPaths(const PackageManifest& package) {
    std::set<std::string> paths;
    for (const auto& file : package.Files()) paths.insert(Normal(file->Path()));
    return paths;
}

// Why a dropped file was not removed: for good (it is not ours to remove) or for now (worth
// another try at the next update).
struct Refusal {
    std::string reason;
    bool retry = false;
};

std::optional<Refusal> Failed(bool retry) { return Refusal{std::strerror(errno), retry}; }

// The folders from `root` down to the one holding the file `parts` names, opened one name at a
// time without following a link.
std::optional<Refusal> OpenFolders(const ScopedDescriptor& root,
                                   const std::vector<std::string>& parts,
                                   std::vector<ScopedDescriptor>& folders) {
    folders.push_back(root.FolderBelow({}));
    if (!folders.back()) return Failed(true);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        folders.push_back(folders.back().FolderBelow({parts[i]}));
        if (folders.back()) continue;
        if (errno == ENOENT) return std::nullopt;
        // A link or a file in place of a folder: what it leads to is not the package's.
        if (errno == ELOOP || errno == ENOTDIR) {
            return Refusal{"a link or a file stands in place of its folder", false};
        }
        return Failed(true);
    }
    return std::nullopt;
}

// Removes the regular file `parts` names below `root`, then each folder on its way that this
// left empty, deepest first. Nothing when it is gone (or was gone already).
std::optional<Refusal> RemoveFile(const ScopedDescriptor& root,
                                  const std::vector<std::string>& parts) {
    std::vector<ScopedDescriptor> folders;
    if (std::optional<Refusal> refusal = OpenFolders(root, parts, folders)) return refusal;
    if (folders.size() < parts.size()) return std::nullopt;  // a folder on the way is gone
    struct stat status {};
    if (!folders.back().Status(parts.back(), status)) {
        return errno == ENOENT ? std::nullopt : Failed(true);
    }
    if (!S_ISREG(status.st_mode)) return Refusal{"not a regular file", false};
    if (!folders.back().Remove(parts.back())) return Failed(true);
    for (std::size_t i = folders.size() - 1; i > 0; --i) {
        if (!folders[i - 1].Remove(parts[i - 1], AT_REMOVEDIR)) break;
    }
    return std::nullopt;
}

// Removes the files of `earlier` that `listed` does not name from `destination`. Returns the
// notes on what could not go; adds those worth another try to `kept`.
std::string RemoveDropped(const std::string& destination, const std::vector<std::string>& earlier,
                          const std::set<std::string>& listed, std::set<std::string>& kept) {
    const ScopedDescriptor root = ScopedDescriptor::OpenRoot(destination);
    std::string notes;
    for (const std::string& path : earlier) {
        const std::vector<std::string> parts = Parts(path);
        if (parts.empty() || listed.count(Normal(path))) continue;
        const std::optional<Refusal> refusal = RemoveFile(root, parts);
        if (!refusal) continue;
        notes += "|cannot remove '" + Path::Join(destination, path) + "': " + refusal->reason;
        if (refusal->retry) kept.insert(Normal(path));
    }
    return notes;
}

}  // namespace

std::shared_ptr<RemoveDroppedFilesWork> RemoveDroppedFilesWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface) {
    return std::shared_ptr<RemoveDroppedFilesWork>(new RemoveDroppedFilesWork(workInterface));
}

RemoveDroppedFilesWork::RemoveDroppedFilesWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface)
    : TransferWork(workInterface),
      SimpleWork(workInterface->Behavior().logManager.CompletionLogger(true)) {}

WorkStatus RemoveDroppedFilesWork::ExecuteTask() {
    const std::shared_ptr<const PackageManifest> package = WorkInterface()->Package();
    if (!package) {
        return WorkStatus(
            WorkResult::FatalError,
            TransferErrorData::Create(TransferError::UnknownError,
                                      "RemoveDroppedFilesWork::ExecuteTask has no package"));
    }
    const TransferParams& params = WorkInterface()->ParamsUnsafe();
    const std::string destination = Path::Resolved(params.destPath);
    const InstalledFiles installed(EngineFolder("installed"));
    const std::set<std::string> listed = NormalPaths(*package);
    std::set<std::string> kept = listed;
    std::string notes;
    const std::optional<InstalledFiles::List> earlier = installed.Read(destination);
    if (earlier && earlier->partnerId == params.partnerId &&
        earlier->packageId == params.packageId) {
        notes = RemoveDropped(destination, earlier->files, listed, kept);
    }
    const InstalledFiles::List list{
        params.partnerId, params.packageId, package->VersionId(), {kept.begin(), kept.end()}};
    try {
        installed.Write(destination, list);
    } catch (const std::exception& e) {
        notes += std::string("|") + e.what();
    }
    if (notes.empty()) return WorkStatus(WorkResult::Success);
    return WorkStatus(
        WorkResult::Success,
        TransferErrorData::Create(TransferError::None, "RemoveDroppedFilesWork" + notes));
}

void RemoveDroppedFilesWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "RemoveDroppedFilesWork");
    DescribeTransfer(tree, true);
}

}  // namespace pmx
