/*
 * Compares a package's file list with one folder on disk and copies missing files into it. Each
 * method joins the manifest's relative paths to the folder and asks the shared file system,
 * keeping no results between calls. Exceptions thrown during the work do not reach the caller:
 * they become 0, a skipped file, false or a no with a reason.
 */
#include "engine/transfer/PackageFolder.h"

#include <exception>
#include <unordered_set>
#include <utility>

#include "engine/manifest/FileManifest.h"
#include "engine/manifest/PackageManifest.h"
#include "file/BadPathException.h"
#include "file/Filesystem.h"
#include "platform/Exception.h"
#include "platform/Path.h"

namespace pmx {

PackageFolder::PackageFolder(file::Filesystem& filesystem,
                             std::shared_ptr<const PackageManifest> package, std::string folder)
    : filesystem_(filesystem), package_(std::move(package)), folder_(std::move(folder)) {}

uint64_t PackageFolder::AvailableSpace() const {
    try {
        return filesystem_.GetAvailableSpace(folder_);
    } catch (...) {
        return 0;
    }
}

uint64_t PackageFolder::AllocatedSpace() const {
    uint64_t allocated = 0;
    for (const auto& file : package_->Files()) {
        try {
            allocated += filesystem_.GetAllocatedSizeNoThrow(Path::Join(folder_, file->Path()));
        } catch (...) {
            // A path that cannot be joined names nothing already here.
        }
    }
    return allocated;
}

// Stops at the first failure and keeps the files already copied, so a repeated call passes over
// them. True does not mean the folder is complete, because files absent from the source are
// skipped too.
bool PackageFolder::CopyMissingFrom(const std::string& source) const {
    for (const auto& file : package_->Files()) {
        try {
            const std::string from = Path::Join(source, file->Path());
            const std::string to = Path::Join(folder_, file->Path());
            if (!filesystem_.ExistsNoThrow(from) || filesystem_.ExistsNoThrow(to)) continue;
            if (!filesystem_.CopyFileBelowNoThrow(from, folder_, file->Path())) return false;
        } catch (...) {
            return false;
        }
    }
    return true;
}

// Stops at the first file that fails, so the answer names one path even if several are wrong.
PackageFolder::Answer PackageFolder::HoldsPackage(bool confirmSize) const {
    try {
        for (const auto& file : package_->Files()) {
            const std::string path = Path::Join(folder_, file->Path());
            if (!filesystem_.Exists(path)) return No(path);
            uint64_t size = 0;
            try {
                // Read even without confirmSize, because the exception is what reveals that the
                // path is not a file.
                size = filesystem_.GetFileSize(path);
            } catch (const file::BadPathException&) {
                return No(path);  // a folder or device where the file belongs
            }
            if (confirmSize && size != file->FileSize()) {
                Answer answer = No(path);
                answer.hasActualSize = true;
                answer.actualSize = size;
                return answer;
            }
        }
        return Answer();
    } catch (...) {
        return FromCurrentException();
    }
}

PackageFolder::Answer PackageFolder::HoldsOnlyPackage(bool ignoreHidden) const {
    try {
        // Holds joined paths, since the lookup below compares them as strings with what the
        // iterator yields.
        std::unordered_set<std::string> files;
        for (const auto& file : package_->Files()) files.insert(Path::Join(folder_, file->Path()));
        for (file::DirectoryIterator entry = filesystem_.Iterator(folder_); !entry.End(); ++entry) {
            const std::string path = *entry;
            // Tested before the other checks, so a hidden link or foreign file cannot cause a no.
            if (ignoreHidden && filesystem_.IsHidden(path)) {
                entry.Skip();
                continue;
            }
            // Precedes the file test, so a link is refused even at the path of a package file.
            if (entry.IsSymlink()) return No(path);
            if (entry.IsRegularFile()) {
                if (files.count(path) == 0) return No(path);
            } else if (!entry.IsDirectory()) {
                return No(path);
            } else if (filesystem_.IsEmpty(path, ignoreHidden)) {
                return No(path);  // an empty folder is part of no package
            }
        }
        return Answer();
    } catch (...) {
        return FromCurrentException();
    }
}

PackageFolder::Answer PackageFolder::No(std::string failure) {
    Answer answer;
    answer.yes = false;
    answer.failure = std::move(failure);
    return answer;
}

// Call only from inside a catch block: the bare throw raises the exception being handled again to
// find its type, and would terminate the program if there were none.
PackageFolder::Answer PackageFolder::FromCurrentException() {
    try {
        throw;
    } catch (const std::exception& e) {
        return No(Exception::ToString(e));
    } catch (...) {
        return No("unknown exception");
    }
}

}  // namespace pmx
